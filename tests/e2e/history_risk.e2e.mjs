// History and Risk & safety walked by clicks in headless Chromium against
// the real back end and the fakes: a new install's balance and risk level
// set on the risk page, and the TradingView bot's leverage cap follows; a
// manual paper trade priced in the portfolio stress with its what-if,
// closed, found in History and exported as CSV, the file read back; the
// crash replay run. With an X helper and xvfb-run, the real window then
// shows both pages, reached by clicks at the places Chromium measured.
//   node history_risk.e2e.mjs <vorlo-bot> <vorlo_fake_service> <output-dir> [<vorlo_x11_send>]
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { check, onPath, quitShell, tempDir, withTimeout } from "./lib.mjs";
import { centre, clickTo, differs, startWindow } from "./xwindow.mjs";
import { VAULT_PASSWORD, browserTools, deskWithFutures, envOf, go, openPage, show, sqliteTool, startFakes, until } from "./desk.mjs";

const [exe, fakeExe, outDir, xsend] = process.argv.slice(2);
const tools = browserTools();
const sqlite = sqliteTool();
const home = tempDir("vorlo-e2e-history-risk-");
let fake;
let app;
let browser;
let page;
let failed = false;
const began = Date.now();

const nav = (id) => page.locator(`[data-nav-entry="${id}"]`);

try {
  fake = await startFakes(fakeExe);
  const env = envOf(home.dir, fake);

  // The first run signs in; the Futures bot's paper settings are written
  // while the app is down (manual trades belong to it).
  app = await deskWithFutures(tools, exe, env, sqlite, { capital: 20, leverage: 2 }, async (first) => {
    const r = await first.invoke("risk_get");
    check(r.ok && r.value.limits.level === "cautious" && r.value.balance === 1000, `a new install's risk: ${show(r)}`);
  });
  let r;
  const o = await openPage(tools, app);
  browser = o.browser;
  page = o.page;
  mkdirSync(outDir, { recursive: true });

  // The TradingView bot's leverage cap under the cautious level.
  await nav("tvBot").click();
  await page.locator("#oe-page-title", { hasText: "TradingView" }).waitFor({ timeout: 20_000 });
  // The leverage field names the level's cap, as a hint or as its refusal.
  const capText = (x) => page.getByText(new RegExp(`^(The risk level allows up to ${x}x\\.|Leverage: 1 to ${x}x)$`)).first();
  await capText(2).waitFor({ timeout: 20_000 });

  // Risk & safety: the balance and the level, by the fields a user has.
  await nav("risk").click();
  await page.locator("#oe-page-title", { hasText: "Risk & safety" }).waitFor({ timeout: 20_000 });
  const balance = page.getByLabel("Simulated balance (USDT)", { exact: true });
  await balance.waitFor({ timeout: 20_000 });
  check((await balance.inputValue()) === "1000", `the shown balance: ${await balance.inputValue()}`);
  await balance.fill("5000");
  await balance.press("Enter");
  await until(async () => {
    const s = await app.invoke("risk_get");
    return s.ok && s.value.balance === 5000;
  }, 20_000, "the saved balance");
  const levels = page.getByRole("radiogroup", { name: "Risk level" });
  await levels.getByRole("radio", { name: "Balanced" }).click();
  await page.getByText("Max 5x leverage · 8 concurrent positions · ≤ 300 USDT per position · daily stop -6%").waitFor({ timeout: 20_000 });
  r = await app.invoke("risk_get");
  check(r.ok && r.value.limits.level === "balanced" && r.value.maxCapitalQuote === 300, `the saved level: ${show(r)}`);
  // Greedy asks first and saves nothing until confirmed.
  await levels.getByRole("radio", { name: "Greedy" }).click();
  await page.getByText(/^Greedy · up to 20x leverage/).waitFor({ timeout: 10_000 });
  await page.getByRole("button", { name: "Cancel", exact: true }).click();
  r = await app.invoke("risk_get");
  check(r.value.limits.level === "balanced", `greedy saved without a confirmation: ${show(r.value.limits)}`);
  await page.screenshot({ path: join(outDir, "page-risk.png"), fullPage: false });
  await page.locator(".oe-risknav__item", { hasText: "Live readiness" }).click();
  await page.screenshot({ path: join(outDir, "page-risk-readiness.png") });

  // The TradingView bot's cap followed.
  await nav("tvBot").click();
  await capText(5).waitFor({ timeout: 20_000 });

  // A manual paper trade: the what-if in its preview, then in the book.
  await nav("positions").click();
  await page.locator("#oe-page-title", { hasText: "Positions" }).waitFor({ timeout: 20_000 });
  await page.getByRole("button", { name: "New trade" }).first().click();
  const form = page.getByRole("form", { name: "New trade" });
  await form.waitFor({ timeout: 20_000 });
  await form.getByLabel("Pair").fill("BTCUSDT");
  await form.getByRole("radio", { name: "USDT", exact: true }).click();
  await form.getByLabel("Notional (USDT)").fill("80");
  await form.getByLabel("Take-profit price").fill("67000");
  await form.getByLabel("Stop-loss price").fill("64000");
  await page.getByText("This trade at BTC -20%").waitFor({ timeout: 30_000 });
  await page.screenshot({ path: join(outDir, "page-whatif.png") });
  await page.getByRole("button", { name: "Open paper trade" }).click();
  await page.getByText(/Opened · BTCUSDT at .+ · paper/).waitFor({ timeout: 20_000 });

  // The portfolio stress holds the trade.
  await nav("risk").click();
  await page.locator(".oe-risknav__item", { hasText: "Portfolio stress" }).click();
  const exposures = page.getByRole("table", { name: "Open exposures" });
  await page.getByRole("button", { name: "Recompute" }).click();
  await exposures.getByRole("row").filter({ hasText: "BTCUSDT" }).first().waitFor({ timeout: 30_000 });
  const shocks = page.getByRole("table", { name: "BTC shocks" });
  await shocks.getByRole("row").filter({ hasText: "BTC -20%" }).first().waitFor({ timeout: 10_000 });
  check((await page.getByRole("table", { name: "Open risk" }).getByRole("row").filter({ hasText: "BTCUSDT" }).count()) === 1, "the trade is not among the open risk");
  // The crash replay answers each window (without candle history here, as unavailable).
  await page.locator(".oe-risknav__item", { hasText: "Crash replay" }).click();
  await page.getByRole("button", { name: "Run replay" }).click();
  await page.getByRole("table", { name: "Crash replay" }).getByRole("row").filter({ hasText: "FTX, 8-10 Nov 2022" }).waitFor({ timeout: 60_000 });
  await page.screenshot({ path: join(outDir, "page-risk-portfolio.png") });
  await page.locator(".oe-risknav__item", { hasText: "Emergency" }).click();
  await page.getByRole("button", { name: /^Stop all bots/ }).waitFor({ timeout: 10_000 });
  await page.screenshot({ path: join(outDir, "page-risk-lower.png") });

  // Closed on the positions page.
  await nav("positions").click();
  const row = page.getByRole("table", { name: "Open positions" }).first().getByRole("row").filter({ hasText: "BTCUSDT" });
  await row.first().waitFor({ timeout: 20_000 });
  await row.getByRole("button", { name: "Close" }).click();
  const dialog = page.getByRole("alertdialog").or(page.getByRole("dialog")).first();
  await dialog.waitFor({ timeout: 10_000 });
  await dialog.getByRole("button", { name: "Close" }).click();
  await row.first().waitFor({ state: "detached", timeout: 30_000 });

  // Found in History, filtered, and exported.
  await nav("history").click();
  await page.locator("#oe-page-title", { hasText: "History" }).waitFor({ timeout: 20_000 });
  const trades = page.getByRole("table", { name: "Trades" });
  await trades.getByRole("row").filter({ hasText: "BTCUSDT" }).first().waitFor({ timeout: 30_000 });
  await page.getByRole("group", { name: "Range" }).getByRole("button", { name: /^Today \(UTC\)/ }).click();
  await until(() => page.evaluate(() => location.hash.includes("range=today")), 10_000, "the range in the address");
  check((await trades.getByRole("row").filter({ hasText: "BTCUSDT" }).count()) === 1, "the trade left the today filter");
  await page.getByRole("button", { name: "Export CSV" }).click();
  const line = page.getByText(/^Exported to /);
  await line.waitFor({ timeout: 20_000 });
  const path = (await line.textContent()).replace(/^Exported to /, "").trim();
  check(existsSync(path), `the export is not on disk: ${path}`);
  const csv = readFileSync(path, "utf8").split(/\r?\n/).filter(Boolean);
  check(csv.length === 2 && csv.slice(1).every((l) => l.includes("BTCUSDT")), `the exported file: ${csv.join(" / ")}`);
  await page.screenshot({ path: join(outDir, "page-history.png") });
  check(page.errors.length === 0, `the page reported: ${page.errors.join(" | ")}`);

  const at = { risk: centre(await nav("risk").boundingBox()), history: centre(await nav("history").boundingBox()) };
  await quitShell(app);
  app = null;
  await browser.close();
  browser = null;

  const xvfbRun = onPath("xvfb-run");
  let windowNote = "no real window (no X helper or xvfb-run)";
  if (xsend && xvfbRun) {
    app = await startWindow({ dbusRun: tools.dbusRun, xvfbRun, xsend, exe, env, fbdir: join(home.dir, "fb"), outDir });
    const w = app;
    const unlock = await w.settled(() => true, "the vault unlock screen", 90_000);
    await w.user("type", VAULT_PASSWORD);
    await w.user("enter");
    let shown = await w.settled(differs(unlock), "the dashboard");
    for (const [name, what] of [
      ["risk", "the risk page"],
      ["history", "the history page"],
    ]) {
      shown = await clickTo(w, at[name], shown, what);
      // The page's module may still be loading: its drawn page differs again.
      shown = await w.settled(differs(shown), what, 20_000).catch(() => shown);
      w.keep(name, shown);
    }
    await w.user("ctrl-q");
    const wcode = await withTimeout(w.exited, 30_000, "the real window's exit");
    check(wcode === 0, `the real window exited with ${wcode}: ${w.stderr()}`);
    app = null;
    windowNote = "the real window showed both pages";
  }
  console.log(`history and risk: balance and level set, the TradingView cap followed, a paper trade stressed, closed, found and exported; ${windowNote} (${Math.round((Date.now() - began) / 1000)} s)`);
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
