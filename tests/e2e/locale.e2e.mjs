// The real window under a desktop locale that writes a decimal comma
// (German, and Turkish with its dotless "I"), made at test time in the
// folder LOCPATH names, reads and writes numbers as under "C": a Pine script
// with decimal input defaults compiles to the same defaults, and a live
// TradingView entry of a fractional size, at a price with a fraction, opens
// the same position with the same stop and take-profit on the fake Binance
// and on a unified venue's fake (Bybit), closed again after. Each locale
// gets a fresh workspace; its numbers are compared with those of "C".
//   node locale.e2e.mjs <vorlo-bot> <vorlo_fake_service> <locales-dir> <output-dir> <vorlo_x11_send>
import { existsSync } from "node:fs";
import { isDeepStrictEqual } from "node:util";
import { join } from "node:path";
import { SKIP, check, onPath, tempDir, withTimeout } from "./lib.mjs";
import { envOf, readyDesk, show, startFakes, until } from "./desk.mjs";
import { freePort, inspectPage, inspectorEnv } from "./inspector.mjs";
import { startWindow } from "./xwindow.mjs";

const [exe, fakeExe, locpath, outDir, xsend] = process.argv.slice(2);
const tools = { dbusRun: onPath("dbus-run-session"), xvfbRun: onPath("xvfb-run"), keyring: onPath("gnome-keyring-daemon") };
if (!tools.dbusRun || !tools.xvfbRun || !tools.keyring || !xsend) {
  console.log("skipped: needs dbus-run-session, xvfb-run, gnome-keyring-daemon and the X helper");
  process.exit(SKIP);
}

const LOCALES = ["C.UTF-8", "de_DE.UTF-8", "tr_TR.UTF-8"];
const KEY = "vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A";
const SECRET = "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j";
const VENUE_KEY = "e2eBybitKey0123456789";
const VENUE_SECRET = "e2eBybitSecret0123456789";
const PASSPHRASE = "e2ePass01";
const ALERT_PHRASE = "open sesame";
const SYMBOL = "BINANCE:BTCUSDT.P";
const PRICE = 65000.5;
const SCRIPT = '//@version=6\nindicator("Locale")\nsize = input.float(0.5, "Size")\nlevel = input.float(65000.5, "Level")\nplot(close * size)\n';

// One locale's walk: the numbers it saw.
async function walk(locale) {
  for (const name of locale === "C.UTF-8" ? [] : [locale]) {
    check(existsSync(join(locpath, name, "LC_NUMERIC")), `${name} was not made in ${locpath}`);
  }
  const home = tempDir("vorlo-e2e-locale-");
  let fake;
  let app;
  let inspector;
  try {
    fake = await startFakes(fakeExe, ["--key", `${KEY}:${SECRET}`, "--venue", `bybit:${VENUE_KEY}:${VENUE_SECRET}:${PASSPHRASE}`], { price: PRICE });
    check((await fake.venue(`bybit price ${PRICE}`)) === "ok", "the venue's price");
    const port = await freePort();
    const env = {
      ...envOf(home.dir, fake),
      ...inspectorEnv(port),
      OVALD_FENU_VENUE_SANDBOX: "1",
      OVALD_FENU_VENUE_HOSTS: fake.venueHosts,
      // "C.UTF-8" is the system's own; the others only LOCPATH's folder has.
      ...(locale === "C.UTF-8" ? {} : { LOCPATH: locpath }),
      LANG: locale,
      LANGUAGE: "",
      LC_ALL: "",
      LC_NUMERIC: "",
      LC_CTYPE: "",
      LC_MESSAGES: "",
    };
    app = await startWindow({ ...tools, xsend, exe, env, fbdir: join(home.dir, "fb"), outDir });
    await app.settled(() => true, `the window under ${locale}`, 120_000);
    inspector = await inspectPage(port, 60_000, { pages: app.pages });
    check(inspector, "the real window lists no page in its inspector (a release build?)");
    app.invoke = inspector.invoke;
    const { invoke } = app;
    await readyDesk(app);
    const seen = {};

    let r = await invoke("pine_compile", { source: SCRIPT });
    check(r.ok && r.value.ok, `compile: ${show(r)}`);
    seen.inputs = r.value.inputs.map((i) => i.defval);
    check(isDeepStrictEqual(seen.inputs, [0.5, 65000.5]), `${locale}: input defaults ${show(seen.inputs)}`);

    r = await invoke("risk_set_balance", { balance: 5000 });
    check(r.ok, `balance: ${show(r)}`);
    r = await invoke("vault_add_credential", { input: { exchangeId: "binance", label: "main", apiKey: KEY, apiSecret: SECRET } });
    check(r.ok, `Binance key: ${show(r)}`);
    r = await invoke("vault_add_credential", { input: { exchangeId: "bybit", label: "main", apiKey: VENUE_KEY, apiSecret: VENUE_SECRET, passphrase: PASSPHRASE } });
    check(r.ok && r.value.some((c) => c.exchangeId === "bybit" && c.permission === "tradeOnly"), `Bybit key: ${show(r)}`);
    r = await invoke("tv_create_url");
    check(r.ok, `create url: ${show(r)}`);
    r = await invoke("tv_set_prefs", { prefs: { receive: true, execute: true } });
    check(r.ok, `prefs: ${show(r)}`);
    await until(async () => (await fake.streams()) > 0, 60_000, "the app's event stream");

    for (const venue of ["binance", "bybit"]) {
      if (venue !== "binance") {
        r = await invoke("bot_set_live", { kind: "tradingview", enabled: false, confirmation: "" });
        check(r.ok, `${venue}: disarmed: ${show(r)}`);
      }
      r = await invoke("bot_default_config", { kind: "tradingview", exchangeId: venue });
      check(r.ok, `${venue}: default config: ${show(r)}`);
      const config = r.value;
      Object.assign(config.tv, { name: `Alerts ${venue}`, budgetUsdt: 200, maxSizeUsdt: 200, passphrase: ALERT_PHRASE });
      r = await invoke("bot_configure", { config });
      check(r.ok, `${venue}: configure: ${show(r)}`);
      r = await invoke("bot_live_terms", { kind: "tradingview" });
      check(r.ok, `${venue}: terms: ${show(r)}`);
      r = await invoke("bot_set_live", { kind: "tradingview", enabled: true, confirmation: "LIVE", atRiskUsdt: r.value.marginAtRiskUsdt });
      check(r.ok && r.value.tradingview?.live === true, `${venue}: armed: ${show(r)}`);
      r = await invoke("bot_start", { kind: "tradingview" });
      check(r.ok && r.value.tradingviewRunning === true, `${venue}: start: ${show(r)}`);

      const result = async (eventId, what) =>
        until(async () => {
          const s = await invoke("tv_results");
          return s.ok ? (s.value.find((x) => x.eventId === eventId) ?? null) : null;
        }, 60_000, what);
      const entry = await fake.alert({ action: "buy", symbol: SYMBOL, price: PRICE, tp_pct: 3, sl_pct: 1.5, id: `${venue}-entry`, passphrase: ALERT_PHRASE });
      const opened = await result(entry, `${venue}: the entry's result`);
      check(opened.outcome === "opened" && opened.mode === "live", `${venue}: entry: ${show(opened)}`);
      r = await invoke("bot_status");
      const held = r.value.openPositions.filter((p) => p.botKind === "tradingview");
      check(held.length === 1 && held[0].live && held[0].stopAlgoId && held[0].tpAlgoId && !held[0].unprotected, `${venue}: booked: ${show(held)}`);
      const [p] = held;
      check(p.qty > 0 && !Number.isInteger(p.qty), `${venue}: not a fractional size: ${p.qty}`);
      seen[venue] = { qty: p.qty, entry: p.entry, tp: p.tp, sl: p.sl, capital: p.capital };
      if (venue === "bybit") {
        const st = await fake.venue("bybit");
        seen.bybitVenue = { position: st.position, entry: st.entry, stop: Number(st.positionStop), take: Number(st.positionTake) };
        check(Math.abs(st.position - p.qty) < 1e-12, `bybit: booked ${p.qty}, the venue holds ${st.position}`);
      }
      const exit = await fake.alert({ action: "close", symbol: SYMBOL, id: `${venue}-close`, passphrase: ALERT_PHRASE });
      const closed = await result(exit, `${venue}: the close's result`);
      check(closed.outcome === "closed", `${venue}: close: ${show(closed)}`);
    }
    app.keep(`locale-${locale}`, await app.settled(() => true, "the window at the end"));
    await invoke("app_quit").catch(() => null);
    await withTimeout(app.exited, 30_000, "exit after app_quit").catch(() => null);
    return seen;
  } catch (e) {
    if (app) console.error(app.stderr());
    throw e;
  } finally {
    inspector?.close();
    app?.kill();
    fake?.stop();
    home.remove();
  }
}

let failed = false;
try {
  const began = Date.now();
  let baseline = null;
  for (const locale of LOCALES) {
    const seen = await walk(locale);
    baseline ??= seen;
    check(isDeepStrictEqual(seen, baseline), `${locale} saw ${show(seen)}, "C" saw ${show(baseline)}`);
    console.log(`${locale}: ${show(seen)} (${Math.round((Date.now() - began) / 1000)} s)`);
  }
  console.log(`locale: the real window compiled and traded the same numbers under ${LOCALES.join(", ")}`);
} catch (e) {
  failed = true;
  console.error(e.message ?? e);
}
process.exit(failed ? 1 : 0);
