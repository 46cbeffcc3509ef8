// Before you trade, the market trend and the live readiness, walked by
// clicks in headless Chromium against the real back end, the fake product
// web service (its briefing and market feeds) and the fake Binance with a
// trade-only key: the briefing's blocks with their translated reasons, the
// header's trend chip leading to the bots list and its trend banner, and
// the pre-flight's checks for a Pine bot armed live. With an X helper
// and xvfb-run, the real window then shows the same pages, reached by clicks
// at the places Chromium measured: one screenshot of each.
//   node briefing.e2e.mjs <vorlo-bot> <vorlo_fake_service> <output-dir> [<vorlo_x11_send>]
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { check, onPath, quitShell, tempDir, withTimeout } from "./lib.mjs";
import { centre, startWindow, unlockedVisits } from "./xwindow.mjs";
import { VAULT_PASSWORD, browserTools, deskShell, envOf, openPage, readyDesk, show, startFakes, until } from "./desk.mjs";

const [exe, fakeExe, outDir, xsend] = process.argv.slice(2);
const tools = browserTools();
const KEY = "vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A";
const SECRET = "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j";
const home = tempDir("vorlo-e2e-briefing-");
let fake;
let app;
let browser;
let page;
let failed = false;

const nav = (id) => page.locator(`[data-nav-entry="${id}"]`);
const title = (text) => page.locator("#oe-page-title", { hasText: text }).waitFor({ timeout: 20_000 });
const main = () => page.locator("main");
const sees = (text) => main().getByText(text, { exact: false }).first().waitFor({ timeout: 20_000 });

try {
  fake = await startFakes(fakeExe, ["--market", "--key", `${KEY}:${SECRET}`]);
  const env = envOf(home.dir, fake);
  app = await deskShell(tools, exe, env);
  await readyDesk(app);

  // A trade-only key, and a Pine bot armed live with it.
  let r = await app.invoke("vault_add_credential", { input: { exchangeId: "binance", label: "main", apiKey: KEY, apiSecret: SECRET } });
  check(r.ok && r.value.some((c) => c.exchangeId === "binance" && c.permission === "tradeOnly"), `key: ${show(r)}`);
  r = await app.invoke("risk_set_balance", { balance: 5000 });
  check(r.ok, `balance: ${show(r)}`);
  r = await app.invoke("bot_default_config", { kind: "pine", exchangeId: "binance" });
  check(r.ok, `default Pine config: ${show(r)}`);
  const pine = { ...r.value, maxPositions: 1 };
  delete pine.mode;
  Object.assign(pine.pine, {
    name: "breakout",
    script: '//@version=5\nstrategy("breakout")\n',
    symbols: ["BTCUSDT"],
    triggers: { long: "buy" },
    stopPct: 2,
    budgetUsdt: 40,
  });
  r = await app.invoke("bot_configure", { config: pine });
  check(r.ok, `configure: ${show(r)}`);
  r = await app.invoke("bot_live_terms", { kind: "pine" });
  check(r.ok, `terms: ${show(r)}`);
  r = await app.invoke("bot_set_live", { kind: "pine", enabled: true, confirmation: "LIVE", atRiskUsdt: r.value.marginAtRiskUsdt });
  check(r.ok && r.value.pine?.live === true, `armed live: ${show(r)}`);

  const o = await openPage(tools, app);
  browser = o.browser;
  page = o.page;
  mkdirSync(outDir, { recursive: true });
  const at = {};

  // Before you trade, from the sidebar.
  at.byt = centre(await nav("beforeYouTrade").boundingBox());
  await nav("beforeYouTrade").click();
  await title("Before you trade");
  await sees("Market today");
  for (const text of [
    "BTC share of spot volume",
    "Veto bar open: 12 of 30 graded 24h reads.",
    "Too few candles: 9 of the 15 needed.",
    "ABCUSDT · XYZUSDT · 3 more",
    "Measuring: 12.5 of 30 days.",
    "The bot farm has not started yet.",
    "Text withheld (direction wording); the link stays.",
    "measuring, 14 of 30 stories.",
    "The listing was cancelled.",
    "okx (never run)",
  ])
    await sees(text);
  await page.screenshot({ path: join(outDir, "page-before-you-trade-top.png") });
  await page.getByRole("button", { name: /^New listings/ }).click();
  await page.locator("#byt-listings").waitFor({ timeout: 10_000 });
  await until(() => page.evaluate(() => document.activeElement?.id === "byt-listings"), 10_000, "the listings block focused");
  await page.screenshot({ path: join(outDir, "page-before-you-trade.png") });
  // A link of the briefing goes to the back end, which allows it.
  const listing = main().locator("#byt-listings").getByRole("row").filter({ hasText: "NEWUSDT" }).first();
  const more = listing.getByRole("button", { name: "Show details" });
  if (await more.count()) await more.click();
  await main().getByRole("button", { name: "Binance announcement" }).click();
  await page.getByRole("button", { name: "Refresh" }).click();
  await page.getByRole("button", { name: "Refresh" }).waitFor({ timeout: 20_000 });

  // The header's trend chip, then the bots list and its banner.
  const chip = page.locator(".oe-trendchip");
  await chip.waitFor({ timeout: 20_000 });
  check(/^BTC 30 d: \+\d/.test(await chip.textContent()), `chip: ${await chip.textContent()}`);
  at.chip = centre(await chip.boundingBox());
  await chip.click();
  await title("All bots");
  await page.getByText(/BTC's daily close against its 50-day average: \+/).first().waitFor({ timeout: 20_000 });
  await page.screenshot({ path: join(outDir, "page-bots-trend.png") });

  // Live readiness on Risk & safety, for the armed bot.
  at.risk = centre(await nav("risk").boundingBox());
  await nav("risk").click();
  await title("Risk & safety");
  const table = page.getByRole("table", { name: "Live readiness" });
  await table.waitFor({ timeout: 30_000 });
  const row = (label) => table.getByRole("row").filter({ hasText: label }).first();
  await row("Trade-only key").getByText("OK").waitFor({ timeout: 20_000 });
  for (const [label, want] of [
    ["Binance endpoint", "Testnet: orders are not real money"],
    ["Order path", "Ran end to end on the test network"],
    // A test-network key has no exchange facts: its age counts from today.
    ["Key IP restriction and age", "0 d"],
    ["Futures balance (available / total)", "USDT"],
    ["Position mode", "One-way"],
    ["Positions not held by a bot", "0"],
    ["Foreign trades", "Watch switched off"],
    ["Live bots (TradingView, Pine + DCA/Grid)", "1 + 0"],
  ]) {
    const text = await row(label).textContent();
    check(text.includes(want), `${label}: ${text}`);
  }
  check((await row("Trade-only key").getByRole("link", { name: "Fix" }).count()) === 0, "a Fix link on a passed check");
  await page.getByText("Watch for foreign trades").waitFor({ timeout: 10_000 });
  await page.locator("#risk-preflight").scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(outDir, "page-live-readiness.png") });
  // The watch switched on below, then the check run again.
  await page.getByRole("switch", { name: "Watch for foreign trades" }).click();
  await until(async () => (await page.getByRole("switch", { name: "Watch for foreign trades" }).getAttribute("aria-checked")) === "true", 20_000, "the watch on");
  await page.getByRole("button", { name: "Check now" }).click();
  await until(async () => (await row("Foreign trades").textContent()).includes("Checked every minute"), 20_000, "the watch's check");
  check(page.errors.length === 0, `the page reported: ${page.errors.join(" | ")}`);
  r = await app.invoke("live_preflight", {});
  check(r.ok && r.value.venue === "binance" && r.value.checks.find((c) => c.id === "liveBots")?.value === "1 + 0", `pre-flight: ${show(r)}`);
  r = await app.invoke("live_preflight", { venue: "kraken" });
  check(!r.ok && r.error === "venueUnsupported", `unsupported venue: ${show(r)}`);

  await browser.close();
  browser = null;
  await quitShell(app);
  app = null;

  const xvfbRun = onPath("xvfb-run");
  let windowNote = "no real window (no X helper or xvfb-run)";
  if (xsend && xvfbRun) {
    app = await startWindow({ dbusRun: tools.dbusRun, xvfbRun, xsend, exe, env, fbdir: join(home.dir, "fb"), outDir });
    const w = app;
    const visit = await unlockedVisits(w, VAULT_PASSWORD);
    await visit("before-you-trade", at.byt, "Before you trade");
    await visit("bots-trend", at.chip, "the bots list from the trend chip");
    await visit("live-readiness", at.risk, "Risk & safety with the live readiness");
    await w.user("ctrl-q");
    const wcode = await withTimeout(w.exited, 30_000, "the real window's exit");
    check(wcode === 0, `the real window exited with ${wcode}: ${w.stderr()}`);
    app = null;
    windowNote = "the real window showed each page";
  }
  console.log(`briefing: the briefing's blocks, the trend chip and banner, and the live readiness of an armed bot walked by clicks; ${windowNote}`);
} catch (e) {
  failed = true;
  console.error(e.stack ?? e);
  await page?.screenshot({ path: join(outDir, "page-failed.png") }).catch(() => null);
  if (app) console.error(app.stderr());
} finally {
  await browser?.close().catch(() => null);
  app?.kill();
  fake?.stop();
  home.remove();
}
process.exit(failed ? 1 : 0);
