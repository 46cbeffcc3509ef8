// The risk settings and the portfolio risk view through the loopback test
// shell: a config.json that does not read is kept aside under its own name
// while the defaults answer, the first save replaces it privately, the
// settings survive a restart, the bot manager reads the same limits, and
// the risk view, what-if and crash replay answer an empty book (not signed
// in: no candle history is asked for).
//   node risk.e2e.mjs <vorlo-bot> <vorlo_fake_service> <bundle identifier>
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { check, firstLine, quitShell, show, start, startShell, tempDir } from "./lib.mjs";

const [exe, fakeExe, bundleId] = process.argv.slice(2);
const home = tempDir("vorlo-e2e-risk-");
const dataDir = join(home.dir, bundleId);
const badBytes = '{"level": "medium", "balance": 5000.0}\n';
mkdirSync(dataDir, { recursive: true });
writeFileSync(join(dataDir, "config.json"), badBytes);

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
  const invoke = app.invoke;

  // The unreadable file: defaults in force, a copy aside, the file itself untouched.
  let r = await invoke("risk_get");
  check(r.ok && r.value.limits.level === "cautious" && r.value.balance === 1000, `defaults: ${show(r)}`);
  const aside = r.value.configUnreadable;
  check(/^config\.json\.unreadable\.\d+$/.test(aside ?? ""), `unreadable note: ${show(r)}`);
  check(readFileSync(join(dataDir, aside), "utf8") === badBytes, "the set-aside copy differs from the bad file");
  check(readFileSync(join(dataDir, "config.json"), "utf8") === badBytes, "the bad file was replaced at load");
  check(app.stderr().includes("risk settings unreadable"), `no line on stderr: ${app.stderr()}`);
  // The bot manager reads the same limits, and the data-health gate blocks trading.
  r = await invoke("bot_default_config", { kind: "futures", exchangeId: "binance" });
  check(r.ok && r.value.capital === 20, `default capital under the cautious cap: ${show(r)}`);
  r = await invoke("bot_status");
  check(r.ok && r.value.tradingBlocked === "riskConfigUnreadable", `trading not blocked: ${show(r)}`);

  // Refusals change nothing.
  r = await invoke("risk_set_level", { level: "Balanced" });
  check(!r.ok, `a level in the wrong case was taken: ${show(r)}`);
  r = await invoke("risk_set_view_thresholds", { thresholds: { sameDirectionPct: 49.9 } });
  check(!r.ok && r.error === "viewThresholdSameDirection", `same-direction threshold: ${show(r)}`);
  r = await invoke("risk_set_view_thresholds", { thresholds: { singleCoinPct: 5, stress20Pct: 0 } });
  check(!r.ok && r.error === "viewThresholdSingleCoin", `first bad threshold only: ${show(r)}`);
  check(readFileSync(join(dataDir, "config.json"), "utf8") === badBytes, "a refused change wrote the file");

  // The first save clears the note and writes the file owner-only.
  r = await invoke("risk_set_level", { level: "balanced" });
  check(r.ok && r.value.limits.maxLeverage === 5 && r.value.maxCapitalQuote === 60, `set level: ${show(r)}`);
  check(!("configUnreadable" in r.value) && !("saveError" in r.value), `note after a save: ${show(r)}`);
  const file = join(dataDir, "config.json");
  check(JSON.parse(readFileSync(file, "utf8")).level === "balanced", "config.json not saved");
  check((statSync(file).mode & 0o777) === 0o600, `config.json mode ${(statSync(file).mode & 0o777).toString(8)}`);
  check(readdirSync(dataDir).filter((n) => n.startsWith("config.json.unreadable.")).length === 1, "more than one copy aside");
  r = await invoke("bot_status");
  check(r.ok && r.value.tradingBlocked === null, `trading still blocked after a save: ${show(r)}`);
  r = await invoke("bot_default_config", { kind: "futures", exchangeId: "binance" });
  check(r.ok && r.value.capital === 60, `default capital under the balanced cap: ${show(r)}`);

  r = await invoke("risk_set_daily_loss", { pct: 9 });
  check(r.ok && r.value.effectiveDailyLossPct === 6 && r.value.dailyLossOverrideCapped === true, `capped override: ${show(r)}`);
  r = await invoke("risk_set_daily_loss", { pct: 3 });
  check(r.ok && r.value.effectiveDailyLossPct === 3 && r.value.dailyLossOverridePct === 3, `override: ${show(r)}`);
  r = await invoke("risk_set_balance", { balance: 0.5 });
  check(!r.ok && r.error === "riskBalanceBelowMin|1", `a balance below the least: ${show(r)}`);
  r = await invoke("risk_get");
  check(r.ok && r.value.balance === 1000, `the balance a refusal left: ${show(r)}`);
  r = await invoke("risk_set_balance", { balance: 2500 });
  check(r.ok && r.value.balance === 2500 && r.value.maxCapitalQuote === 150, `balance: ${show(r)}`);
  r = await invoke("risk_set_close_on_stop", { close: false });
  check(r.ok && r.value.closeOnStop === false, `close on stop: ${show(r)}`);
  r = await invoke("risk_set_view_thresholds", { thresholds: { stress20Pct: 30 } });
  check(r.ok && show(r.value.viewThresholds) === show({ sameDirectionPct: 80, singleCoinPct: 40, stress20Pct: 30 }),
    `thresholds: ${show(r)}`);

  // The risk view of an empty book.
  r = await invoke("riskview_get", { refresh: true });
  check(r.ok && r.value.sample === false && r.value.betaDays === 30 && r.value.unpriced === 0, `riskview: ${show(r)}`);
  check(r.value.exposures.length === 0 && r.value.paper.exposures === 0 && r.value.real.exposures === 0,
    `riskview books: ${show(r)}`);
  check(r.value.thresholds.stress20Pct === 30, `riskview thresholds: ${show(r)}`);
  const at = r.value.computedAt;
  r = await invoke("riskview_get");
  check(r.ok && r.value.computedAt === at, `a fresh snapshot was recomputed: ${show(r)}`);
  r = await invoke("riskview_get", { refresh: "yes" });
  check(!r.ok, `a non-boolean refresh was taken: ${show(r)}`);

  // What-if of a BTCUSDT trade: beta 1 without any request.
  const trade = {
    type: "trade", botKind: "futures", symbol: " btcusdt ", direction: "long", entry: 100, takeProfit: 130,
    stopLoss: 90, capital: 100, notionalUsdt: 500, effectiveLeverage: 5, leverage: 5,
  };
  r = await invoke("riskview_whatif", { candidate: trade });
  check(r.ok && r.value.error === null && r.value.candidateBeta.beta === 1 && r.value.btcMovePct === -20,
    `what-if: ${show(r)}`);
  check(r.value.before.included === 0 && r.value.after.included === 1 && r.value.after.capital === 100,
    `what-if books: ${show(r)}`);
  check(r.value.candidatePnl < -49 && r.value.candidatePnl > -60, `what-if stops at 90: ${show(r)}`);
  r = await invoke("riskview_whatif", { candidate: { ...trade, type: "bond" } });
  check(!r.ok, `an unknown candidate type was taken: ${show(r)}`);

  // Crash replay without a session: every window says so, none is cached.
  r = await invoke("riskview_replay");
  check(r.ok && r.value.sample === false && r.value.windows.length === 5, `replay: ${show(r)}`);
  check(r.value.windows.every((w) => w.status === "unavailable" && w.error === "historySignIn"),
    `replay windows: ${show(r)}`);

  await quitShell(app);

  // The settings come back after a restart, without a note.
  app = await launch(base);
  r = await app.invoke("risk_get");
  check(r.ok && r.value.limits.level === "balanced" && r.value.balance === 2500 && r.value.closeOnStop === false &&
    r.value.dailyLossOverridePct === 3 && !("configUnreadable" in r.value), `after a restart: ${show(r)}`);
  await quitShell(app);
  console.log("risk: settings, the unreadable file, the risk view, what-if and replay answered through the test shell");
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
