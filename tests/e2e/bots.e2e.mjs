// A signal bot through the loopback test shell: a Pine bot is configured
// (its settings saved normalised), started, refused live arming while no
// trade key is stored, resumed after a restart as the paper bot it is,
// stopped and deleted; argument errors come back as the page sees them.
// While the risk settings do not read, trading is blocked: the status says
// so and no bot starts until the settings are saved again.
//   node bots.e2e.mjs <vorlo-bot> <vorlo_fake_service> <bundle identifier>
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { check, firstLine, quitShell, show, start, startShell, tempDir } from "./lib.mjs";

const [exe, fakeExe, bundleId] = process.argv.slice(2);
const home = tempDir("vorlo-e2e-bots-");
const dataDir = join(home.dir, bundleId);
mkdirSync(dataDir, { recursive: true });
writeFileSync(join(dataDir, "config.json"), "{ not json\n");
const fake = start(fakeExe, [], {}, { stdio: ["pipe", "pipe", "pipe"] });
let app;
let failed = false;

const launch = (base) =>
  startShell(exe, {
    XDG_DATA_HOME: home.dir,
    OVALD_FENU_API_BASE: base,
  });

try {
  const base = await firstLine(fake.child, 30_000);
  check(/^http:\/\/127\.0\.0\.1:\d+$/.test(base), `unexpected fake base: ${base}`);
  app = await launch(base);
  let invoke = app.invoke;

  let r = await invoke("bot_status");
  check(r.ok && r.value.pine === null && r.value.pineRunning === false, `fresh status: ${show(r)}`);
  check(r.value.liveTradingEnabled === true && r.value.tradingBlocked === "riskConfigUnreadable",
    `blocked flags: ${show(r)}`);

  r = await invoke("bot_default_config", { kind: "pine", exchangeId: "binance" });
  check(r.ok && r.value.kind === "pine", `default config: ${show(r)}`);
  const config = r.value;
  config.maxPositions = 2;
  config.mode = "live"; // never taken from the page
  Object.assign(config.pine, {
    name: "  breakout  ",
    script: '//@version=5\nstrategy("breakout")\n',
    symbols: [" btcusdt", "BTCUSDT", "", "ethusdt"],
    triggers: { long: "buy", flat: "ignore" },
    stopPct: 2,
    budgetUsdt: 40, // capital 20: within the cautious level's cap of the default balance
  });

  // Argument errors and refusals change nothing.
  r = await invoke("bot_start", {});
  check(!r.ok && r.error.startsWith("invalid args `"), `start without a kind: ${show(r)}`);
  r = await invoke("bot_start", { kind: "pine" });
  check(!r.ok && r.error === "botNotConfigured", `start before configuring: ${show(r)}`);
  r = await invoke("bot_configure", { config: { ...config, kind: "spot" } });
  check(!r.ok && r.error === "signalsRetired", `retired kind: ${show(r)}`);

  // The capital cap of the risk settings in force (their defaults here).
  r = await invoke("risk_get");
  check(r.ok && r.value.maxCapitalQuote > 0 && r.value.maxCapitalQuote < 100, `risk settings: ${show(r)}`);
  const cap = Math.floor(r.value.maxCapitalQuote);
  r = await invoke("bot_configure", { config: { ...config, pine: { ...config.pine, budgetUsdt: 400 } } });
  check(!r.ok && r.error === `botCapitalAboveCap|${cap}`, `capital above the cap: ${show(r)}`);

  r = await invoke("bot_configure", { config });
  check(r.ok, `configure: ${show(r)}`);
  const saved = r.value.pine;
  check(!("mode" in saved) && saved.live === false, `saved mode (paper is written by leaving it out): ${show(saved)}`);
  check(saved.pine.name === "breakout" && /^[0-9a-f]{64}$/.test(saved.pine.scriptHash), `pine part: ${show(saved)}`);
  check(show(saved.symbols) === show(["BTCUSDT", "ETHUSDT"]) && saved.capital === 20, `symbols and capital: ${show(saved)}`);
  check(show(Object.keys(saved.pine.triggers)) === show(["long"]), `triggers: ${show(saved.pine.triggers)}`);

  // Blocked until the risk settings are saved again.
  r = await invoke("bot_start", { kind: "pine" });
  check(!r.ok && r.error === "riskConfigUnreadable", `start while blocked: ${show(r)}`);
  r = await invoke("risk_set_level", { level: "balanced" });
  check(r.ok, `risk settings saved: ${show(r)}`);
  r = await invoke("bot_status");
  check(r.ok && r.value.tradingBlocked === null && r.value.pineRunning === false, `unblocked: ${show(r)}`);

  r = await invoke("bot_start", { kind: "pine" });
  check(r.ok && r.value.pineRunning === true && r.value.tradingBlocked === null, `start: ${show(r)}`);

  // Arming checks the typed word and the terms before it looks for a key.
  r = await invoke("bot_live_terms", { kind: "pine" });
  check(r.ok && r.value.venue === "binance" && r.value.marginAtRiskUsdt === 40, `terms: ${show(r)}`);
  const margin = r.value.marginAtRiskUsdt;
  r = await invoke("bot_set_live", { kind: "pine", enabled: true, confirmation: "live", atRiskUsdt: margin });
  check(!r.ok && r.error === "liveConfirmRequired|LIVE", `lower-case word: ${show(r)}`);
  r = await invoke("bot_set_live", { kind: "pine", enabled: true, confirmation: " LIVE ", atRiskUsdt: margin });
  check(!r.ok && r.error === "liveNeedsTradeKey", `no trade key: ${show(r)}`);
  r = await invoke("bot_status");
  check(r.ok && r.value.pine.live === false && r.value.pinePilotLeft === 0, `a refused arming changed the bot: ${show(r)}`);

  // A running paper bot resumes after a restart.
  await quitShell(app);
  app = await launch(base);
  invoke = app.invoke;
  r = await invoke("bot_status");
  check(r.ok && r.value.pineRunning === true && r.value.pine?.pine.name === "breakout", `after restart: ${show(r)}`);

  r = await invoke("bot_delete", { kind: "pine" });
  check(!r.ok && r.error === "deleteRunning", `delete while running: ${show(r)}`);
  r = await invoke("bot_stop", { kind: "pine" });
  check(r.ok && r.value.pineRunning === false, `stop: ${show(r)}`);
  r = await invoke("bot_delete", { kind: "pine" });
  check(r.ok && r.value.pine === null, `delete: ${show(r)}`);
  r = await invoke("bot_delete", { kind: "pine" });
  check(!r.ok && r.error === "botNotConfigured", `second delete: ${show(r)}`);

  // Nothing comes back after the next restart.
  await quitShell(app);
  app = await launch(base);
  r = await app.invoke("bot_status");
  check(r.ok && r.value.pine === null && r.value.pineRunning === false, `after delete and restart: ${show(r)}`);
  await quitShell(app);
  console.log("bots: a Pine bot configured, started, refused arming, resumed, stopped and deleted through the test shell");
} catch (e) {
  failed = true;
  console.error(e.message ?? e);
  if (app) console.error(app.stderr());
} finally {
  if (app && app.child.exitCode === null) app.child.kill("SIGKILL");
  fake.child.stdin?.end();
  if (fake.child.exitCode === null) fake.child.kill("SIGTERM");
  home.remove();
}
process.exit(failed ? 1 : 0);
