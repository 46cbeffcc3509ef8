// A live TradingView bot on each of the seven unified-client venues, through
// the real app on its test shell with the venues switched to their test
// environments and every venue host answered by that venue's local fake: the
// key is checked with the venue (a wrong secret refused), the bot is armed
// live on the venue, an entry alert posted to the webhook opens a position
// whose stop and take-profit rest on the venue, and once the venue's price
// has risen a close alert flattens it and books the trade from the venue's
// fills. Deribit, with no per-position isolated margin, refuses the entry
// before any order. Nothing the app writes names a key, a secret or a venue
// address.
//   node venues.e2e.mjs <vorlo-bot> <vorlo_fake_service>
import { SKIP, check, onPath, quitShell, tempDir } from "./lib.mjs";
import { deskShell, envOf, readyDesk, show, startFakes, until } from "./desk.mjs";

const [exe, fakeExe] = process.argv.slice(2);
const tools = { dbusRun: onPath("dbus-run-session"), keyring: onPath("gnome-keyring-daemon") };
if (!tools.dbusRun || !tools.keyring) {
  console.log("skipped: needs dbus-run-session and gnome-keyring-daemon on PATH");
  process.exit(SKIP);
}

const VENUES = ["bybit", "okx", "bitget", "gate", "bingx", "woo", "deribit"];
const keyOf = (v) => `e2e${v}Key0123456789`;
const secretOf = (v) => `e2e${v}Secret0123456789`;
// Deribit offers no per-position isolated margin: a live entry there is
// refused, for that reason, before any order is sent.
const REFUSED = { deribit: "liveVenueNoIsolatedMargin" };
const PASSPHRASE = "e2ePass01";
const ALERT_PHRASE = "open sesame";
const SYMBOL = "BINANCE:BTCUSDT.P";
const home = tempDir("vorlo-e2e-venues-");
let fake;
let app;
let failed = false;
const began = Date.now();

// Whether a text names a key, a secret or where a venue is reached.
function leaks(text) {
  const bases = fake.venueHosts.split(",").map((e) => e.slice(e.indexOf("=") + 1));
  const words = [...VENUES.flatMap((v) => [keyOf(v), secretOf(v)]), PASSPHRASE, "e2eWrongSecret", ...bases];
  return words.some((w) => text.includes(w)) || /https?:\/\//i.test(text);
}

// The trigger orders resting on a venue (Bybit: its position's stop and take-profit).
function resting(state) {
  const out = state.orders.filter((o) => o.status === "open" && o.trigger > 0).map((o) => o.trigger);
  if (state.positionStop) out.push(Number(state.positionStop));
  if (state.positionTake) out.push(Number(state.positionTake));
  return out.sort((a, b) => a - b);
}

async function alertResult(invoke, eventId, what) {
  return until(async () => {
    const s = await invoke("tv_results");
    return s.ok ? (s.value.find((x) => x.eventId === eventId) ?? null) : null;
  }, 30_000, what);
}

try {
  fake = await startFakes(fakeExe, VENUES.flatMap((v) => ["--venue", `${v}:${keyOf(v)}:${secretOf(v)}:${PASSPHRASE}`]));
  app = await deskShell(tools, exe, { ...envOf(home.dir, fake), OVALD_FENU_VENUE_SANDBOX: "1", OVALD_FENU_VENUE_HOSTS: fake.venueHosts });
  const { invoke } = app;
  await readyDesk(app);

  let r = await invoke("risk_set_balance", { balance: 5000 });
  check(r.ok, `balance: ${show(r)}`);
  r = await invoke("bot_status");
  check(r.ok && r.value.venueSandbox === true && VENUES.every((v) => r.value.liveVenues.includes(v)), `live venues: ${show(r.value?.liveVenues)}`);

  // The link: alerts received and executed, over the stream.
  r = await invoke("tv_create_url");
  check(r.ok, `create url: ${show(r)}`);
  r = await invoke("tv_set_prefs", { prefs: { receive: true, execute: true } });
  check(r.ok && r.value.prefs.execute, `prefs: ${show(r)}`);
  await until(async () => (await fake.streams()) > 0, 60_000, "the app's event stream");

  for (const v of VENUES) {
    // The key is checked with the venue, which refuses a wrong secret.
    const input = { exchangeId: v, label: "main", apiKey: keyOf(v), passphrase: PASSPHRASE };
    const before = (await fake.venue(v)).badSignatures;
    r = await invoke("vault_add_credential", { input: { ...input, apiSecret: "e2eWrongSecret0123456789" } });
    check(!r.ok && !leaks(r.error), `${v}: a wrong secret was stored: ${show(r)}`);
    check((await fake.venue(v)).badSignatures > before, `${v}: the wrong secret never reached the venue`);
    r = await invoke("vault_add_credential", { input: { ...input, apiSecret: secretOf(v) } });
    check(r.ok && r.value.some((c) => c.exchangeId === v && c.permission === "tradeOnly"), `${v}: key: ${show(r)}`);

    // The TradingView bot, on this venue, armed live and running.
    if (v !== VENUES[0]) {
      r = await invoke("bot_set_live", { kind: "tradingview", enabled: false, confirmation: "" });
      check(r.ok && r.value.tradingviewRunning === false, `${v}: disarmed: ${show(r)}`);
    }
    r = await invoke("bot_default_config", { kind: "tradingview", exchangeId: v });
    check(r.ok, `${v}: default config: ${show(r)}`);
    const config = r.value;
    Object.assign(config.tv, { name: `Alerts ${v}`, budgetUsdt: 100, maxSizeUsdt: 100, passphrase: ALERT_PHRASE });
    r = await invoke("bot_configure", { config });
    check(r.ok && r.value.tradingview?.exchangeId === v, `${v}: configure: ${show(r)}`);
    r = await invoke("bot_live_terms", { kind: "tradingview" });
    check(r.ok && r.value.venue === v, `${v}: terms: ${show(r)}`);
    r = await invoke("bot_set_live", { kind: "tradingview", enabled: true, confirmation: "LIVE", atRiskUsdt: r.value.marginAtRiskUsdt });
    check(r.ok && r.value.tradingview?.live === true, `${v}: armed: ${show(r)}`);
    r = await invoke("bot_start", { kind: "tradingview" });
    check(r.ok && r.value.tradingviewRunning === true, `${v}: start: ${show(r)}`);

    // The entry: a position on the venue, its stop and take-profit resting there.
    const entry = await fake.alert({ action: "buy", symbol: SYMBOL, price: 65000, tp_pct: 3, sl_pct: 1.5, id: `${v}-entry`, passphrase: ALERT_PHRASE });
    const opened = await alertResult(invoke, entry, `${v}: the entry alert's result`);
    let state = await fake.venue(v);
    if (REFUSED[v]) {
      check(opened.outcome === REFUSED[v] && state.orders.length === 0 && state.position === 0, `${v}: entry: ${show(opened)} ${show(state)}`);
      console.log(`${v}: key checked, the live entry refused before any order (${Math.round((Date.now() - began) / 1000)} s)`);
      continue;
    }
    check(opened.outcome === "opened" && opened.mode === "live", `${v}: entry: ${show(opened)}`);
    check(state.position > 0 && state.leverage >= 1, `${v}: no long on the venue: ${show(state)}`);
    const triggers = resting(state);
    check(triggers.length === 2 && triggers[0] < state.entry && triggers[1] > state.entry, `${v}: protection on the venue: ${show(triggers)} around ${state.entry}`);
    r = await invoke("bot_status");
    const held = r.value.openPositions.filter((p) => p.botKind === "tradingview");
    check(held.length === 1 && held[0].live && held[0].stopAlgoId && held[0].tpAlgoId && !held[0].unprotected, `${v}: booked: ${show(held)}`);
    check(Math.abs(held[0].qty - state.position) < 1e-9, `${v}: booked ${held[0].qty}, the venue holds ${state.position}`);

    // The close: the venue flat with nothing resting, the trade booked.
    // The venue's price rises before the close: the exit fills there.
    check((await fake.venue(`${v} price 65500`)) === "ok", `${v}: price move`);
    const exit = await fake.alert({ action: "close", symbol: SYMBOL, id: `${v}-close`, passphrase: ALERT_PHRASE });
    const closed = await alertResult(invoke, exit, `${v}: the close alert's result`);
    check(closed.outcome === "closed", `${v}: close: ${show(closed)}`);
    state = await fake.venue(v);
    check(state.position === 0 && resting(state).length === 0, `${v}: left on the venue: ${show(state)}`);
    r = await invoke("bot_status");
    check(r.value.openPositions.every((p) => p.botKind !== "tradingview"), `${v}: still open: ${show(r.value.openPositions)}`);
    r = await invoke("trades_list", { limit: 20 });
    const rows = r.ok ? r.value.filter((t) => t.botKind === "tradingview" && t.exchangeId === v) : [];
    check(rows.length === 1 && rows[0].live === true, `${v}: trade record: ${show(r)}`);
    // Settled from the venue's own fills: both at the fake's price, fees paid.
    const [t] = rows;
    check(t.fillEntry === 65000 && t.fillExit === 65500 && t.commissionUsdt > 0 && t.pnlQuote > 0, `${v}: settled without the venue's fills: ${show(t)}`);
    check(state.badSignatures === (await fake.venue(v)).badSignatures, `${v}: a request failed its signature`);
    console.log(`${v}: key checked, opened, protected and closed (${Math.round((Date.now() - began) / 1000)} s)`);
  }

  // No key, secret or venue address in what the app shows or writes.
  r = await invoke("tv_results");
  check(r.ok && !leaks(show(r.value)), `alert results: ${show(r)}`);
  r = await invoke("bot_status");
  check(r.ok && !leaks(show(r.value.recentSkips)), `skip notes: ${show(r.value?.recentSkips)}`);
  const written = app.stderr();
  await quitShell(app);
  app = null;
  check(!leaks(written), `the app's output names a key, a secret or a venue address`);
  const traded = VENUES.filter((v) => !REFUSED[v]);
  console.log(`venues: a live TradingView bot traded on ${traded.join(", ")}; refused on ${Object.keys(REFUSED).join(", ")} (${Math.round((Date.now() - began) / 1000)} s)`);
} catch (e) {
  failed = true;
  console.error(e.message ?? e);
  if (app) console.error(app.stderr());
} finally {
  app?.kill();
  fake?.stop();
  home.remove();
}
process.exit(failed ? 1 : 0);
