// The TradingView link end to end, against the fake product web service and
// the fake Binance: a paper TradingView bot configured and started, the link
// made (a webhook URL, alerts received and executed), a test alert sent
// through the service listed as a test that placed no order; an alert
// TradingView posts to the webhook reaches the app over the event stream and
// opens a paper position, which the positions page shows on its paper tab
// and closes; then a second posted alert opens the next one.
//   node tvlink.e2e.mjs <vorlo-bot> <vorlo_fake_service>
import { check, tempDir } from "./lib.mjs";
import { browserTools, deskShell, envOf, go, openPage, readyDesk, show, startFakes, until } from "./desk.mjs";

const [exe, fakeExe] = process.argv.slice(2);
const tools = browserTools();
const home = tempDir("vorlo-e2e-tvlink-");
let fake;
let app;
let browser;
let failed = false;
const began = Date.now();

try {
  fake = await startFakes(fakeExe);
  app = await deskShell(tools, exe, envOf(home.dir, fake));
  const { invoke } = app;
  await readyDesk(app);

  // A paper balance whose capital cap holds an entry above BTCUSDT's minimum.
  let r = await invoke("risk_set_balance", { balance: 5000 });
  check(r.ok, `balance: ${show(r)}`);
  r = await invoke("risk_get");
  check(r.ok && r.value.maxCapitalQuote >= 80, `capital cap: ${show(r)}`);

  // A paper TradingView bot, running.
  r = await invoke("bot_default_config", { kind: "tradingview", exchangeId: "binance" });
  check(r.ok && r.value.kind === "tradingview", `default config: ${show(r)}`);
  const config = r.value;
  // The service's test alert carries no price: taken at the mark.
  Object.assign(config.tv, { name: "Alerts", budgetUsdt: 40, maxSizeUsdt: 80, requirePrice: false });
  r = await invoke("bot_configure", { config });
  check(r.ok && r.value.tradingview?.tv?.name === "Alerts", `configure: ${show(r)}`);
  r = await invoke("bot_start", { kind: "tradingview" });
  check(r.ok && r.value.tradingviewRunning === true, `start: ${show(r)}`);

  // The link: a URL on the service, alerts received and executed.
  r = await invoke("tv_create_url");
  check(r.ok && /^https:\/\//.test(r.value.url), `create url: ${show(r)}`);
  r = await invoke("tv_set_prefs", { prefs: { receive: true, execute: true } });
  check(r.ok && r.value.prefs.receive && r.value.prefs.execute, `prefs: ${show(r)}`);
  check(r.value.server?.active === true, `the service does not hold the link: ${show(r)}`);

  // The service's test alert: listed as a test with what it names, no order.
  r = await invoke("tv_send_test");
  check(r.ok, `send test: ${show(r)}`);
  const first = await until(async () => {
    const s = await invoke("tv_results");
    return s.ok && s.value.length > 0 ? s.value[0] : null;
  }, 30_000, "the test alert's result");
  check(first.outcome === "tvTestOnly" && first.test === true && first.symbol === "BTCUSDT" && first.action === "buy", `test alert: ${show(first)}`);
  r = await invoke("bot_status");
  check(r.ok && r.value.openPositions.filter((p) => p.botKind === "tradingview").length === 0, `the test alert opened a position: ${show(r.value?.openPositions)}`);

  // An alert TradingView posts: over the stream, once it is open.
  await until(async () => (await fake.streams()) > 0, 60_000, "the app's event stream");
  const posted = async (id) => {
    const eventId = await fake.alert({ action: "buy", symbol: "BINANCE:BTCUSDT.P", price: 65000, tp_pct: 3, sl_pct: 1.5, id });
    return until(async () => {
      const s = await invoke("tv_results");
      return s.ok ? s.value.find((x) => x.eventId === eventId) ?? null : null;
    }, 30_000, `the posted alert ${id}'s result`);
  };
  const second = await posted("breakout-1");
  check(second.outcome === "opened" && second.test === false, `posted alert: ${show(second)}`);
  r = await invoke("tv_status");
  check(r.ok && r.value.transport === "stream" && r.value.online === true, `not delivered by the stream: ${show(r)}`);

  // The positions page, paper tab: the bot's position, closed there.
  ({ browser } = await openPage(tools, app).then((o) => ((app.page = o.page), o)));
  const page = app.page;
  await go(page, "#/positions", "Positions");
  const table = page.getByRole("table", { name: "Open positions" }).first();
  const row = table.getByRole("row").filter({ hasText: "BTCUSDT" });
  await row.first().waitFor({ timeout: 30_000 });
  check((await row.count()) === 1, `${await row.count()} BTCUSDT rows on the paper tab`);
  check(/TradingView|Alerts/.test(await row.textContent()), `the row does not name the bot: ${await row.textContent()}`);
  await row.getByRole("button", { name: "Close" }).click();
  const dialog = page.getByRole("alertdialog").or(page.getByRole("dialog")).first();
  await dialog.waitFor({ timeout: 10_000 });
  await dialog.getByRole("button", { name: "Close" }).click();
  await row.first().waitFor({ state: "detached", timeout: 30_000 });
  r = await invoke("bot_status");
  check(r.ok && r.value.openPositions.filter((p) => p.botKind === "tradingview").length === 0, `still open after the close: ${show(r.value?.openPositions)}`);

  // The next posted alert opens the next position.
  const third = await posted("breakout-2");
  check(third.outcome === "opened" && third.test === false, `second posted alert: ${show(third)}`);
  await row.first().waitFor({ timeout: 30_000 });
  check(page.errors.length === 0, `the page reported: ${page.errors.join(" | ")}`);

  await invoke("app_quit").catch(() => null);
  console.log(`tvlink: a test alert listed with no order, two posted alerts opened paper positions, one closed on the positions page (${Math.round((Date.now() - began) / 1000)} s)`);
} catch (e) {
  failed = true;
  console.error(e.message ?? e);
  if (app) console.error(app.stderr());
} finally {
  await browser?.close().catch(() => null);
  app?.kill();
  fake?.stop();
  home.remove();
}
process.exit(failed ? 1 : 0);
