// The pages walked in headless Chromium against the real back end, the fake
// product web service and the fake Binance: the TradingView bot configured
// through its form and started on paper from its control bar; a manual
// paper trade opened from the positions page, seen on the dashboard and the
// positions page, closed there, and found among the trades of the bot that
// took it on its detail page. Manual trades belong to the Futures signal
// bot, which can no longer be configured: the store is given its saved
// paper configuration as an install from before the retirement holds it.
// With an X helper and xvfb-run, the real window then opens on the same
// data and each page is reached by clicks at the places Chromium measured:
// one screenshot of each in the output folder.
//   node pages.e2e.mjs <vorlo-bot> <vorlo_fake_service> <output-dir> [<vorlo_x11_send>]
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { check, onPath, quitShell, tempDir, withTimeout } from "./lib.mjs";
import { centre, clickTo, differs, startWindow } from "./xwindow.mjs";
import { VAULT_PASSWORD, browserTools, deskWithFutures, envOf, go, openPage, show, sqliteTool, startFakes, until } from "./desk.mjs";

const [exe, fakeExe, outDir, xsend] = process.argv.slice(2);
const tools = browserTools();
const sqlite = sqliteTool();
const home = tempDir("vorlo-e2e-pages-");
let fake;
let app;
let browser;
let page;
let failed = false;
const began = Date.now();

try {
  fake = await startFakes(fakeExe);
  const env = envOf(home.dir, fake);

  // A paper balance set on the first run; the Futures bot's default
  // settings as that version saved them.
  app = await deskWithFutures(tools, exe, env, sqlite, { capital: 40, leverage: 2 }, async (first) => {
    const b = await first.invoke("risk_set_balance", { balance: 5000 });
    check(b.ok && b.value.maxCapitalQuote >= 80, `balance: ${show(b)}`);
  });
  let r = await app.invoke("bot_status");
  check(r.ok && r.value.futures?.kind === "futures" && r.value.futures.live === false, `seeded Futures bot: ${show(r.value?.futures)}`);
  const o = await openPage(tools, app);
  browser = o.browser;
  page = o.page;
  mkdirSync(outDir, { recursive: true });

  // The TradingView bot through its form, then started on paper.
  await go(page, "#/bots/tradingview", "TradingView");
  const field = (name) => page.getByLabel(name, { exact: true });
  await field("Name").waitFor({ timeout: 20_000 });
  await field("Name").fill("Breakout");
  await field("Budget").fill("40");
  await field("Max size per alert").fill("80");
  await field("Max leverage").fill("2");
  const save = page.getByRole("button", { name: "Save", exact: true });
  await until(() => save.isEnabled(), 20_000, "Save enabled");
  await save.click();
  r = await until(async () => {
    const s = await app.invoke("bot_status");
    return s.ok && s.value.tradingview?.tv?.name === "Breakout" ? s : null;
  }, 20_000, "the saved TradingView bot");
  const tv = r.value.tradingview;
  check(tv.tv.budgetUsdt === 40 && tv.tv.maxSizeUsdt === 80 && tv.leverage === 2 && tv.live === false, `saved settings: ${show(tv)}`);
  await page.screenshot({ path: join(outDir, "page-tvbot.png") });
  const startButton = page.getByRole("button", { name: /^Start/ }).first();
  await startButton.waitFor({ timeout: 10_000 });
  check(!/real money|testnet/i.test(await startButton.textContent()), `the start is not on paper: ${await startButton.textContent()}`);
  await startButton.click();
  await until(async () => {
    const s = await app.invoke("bot_status");
    return s.ok && s.value.tradingviewRunning === true;
  }, 20_000, "the TradingView bot running");
  await page.getByRole("button", { name: "Pause new entries" }).first().waitFor({ timeout: 20_000 });

  // A manual paper trade from "New trade" on the positions page.
  await go(page, "#/positions?tab=paper&new=1", "Positions");
  const form = page.getByRole("form", { name: "New trade" });
  await form.waitFor({ timeout: 20_000 });
  await form.getByLabel("Pair").fill("BTCUSDT");
  await form.getByRole("radio", { name: "USDT", exact: true }).click();
  await form.getByLabel("Notional (USDT)").fill("80");
  await form.getByLabel("Take-profit price").fill("67000");
  await form.getByLabel("Stop-loss price").fill("64000");
  const open = page.getByRole("button", { name: "Open paper trade" });
  await open.waitFor({ timeout: 20_000 });
  await page.screenshot({ path: join(outDir, "page-newtrade.png") });
  await open.click();
  await page.getByText(/Opened · BTCUSDT at .+ · paper/).waitFor({ timeout: 20_000 });
  await until(async () => {
    const s = await app.invoke("bot_status");
    return s.ok && s.value.openPositions.some((p) => p.botKind === "futures" && p.symbol === "BTCUSDT" && !p.live);
  }, 20_000, "the manual trade in the book");

  // On the dashboard and on the positions page; closed there.
  await go(page, "#/dashboard", "Dashboard");
  await page.locator("main").getByText("BTCUSDT").first().waitFor({ timeout: 20_000 });
  await page.screenshot({ path: join(outDir, "page-dashboard.png") });
  await go(page, "#/positions", "Positions");
  const table = page.getByRole("table", { name: "Open positions" }).first();
  const row = table.getByRole("row").filter({ hasText: "BTCUSDT" });
  await row.first().waitFor({ timeout: 20_000 });
  check((await row.count()) === 1, `${await row.count()} BTCUSDT rows on the paper tab`);
  await page.screenshot({ path: join(outDir, "page-positions.png") });
  await row.getByRole("button", { name: "Close" }).click();
  const dialog = page.getByRole("alertdialog").or(page.getByRole("dialog")).first();
  await dialog.waitFor({ timeout: 10_000 });
  await dialog.getByRole("button", { name: "Close" }).click();
  await row.first().waitFor({ state: "detached", timeout: 30_000 });
  r = await app.invoke("trades_list", { limit: 10 });
  check(r.ok && r.value.length === 1 && r.value[0].botKind === "futures" && r.value[0].symbol === "BTCUSDT", `trades after the close: ${show(r)}`);

  // Among the Futures bot's trades on its detail page.
  await go(page, "#/bots/signal-futures", null);
  await page.getByRole("tab", { name: "Trades" }).click({ timeout: 20_000 });
  const trades = page.getByRole("table", { name: "Trades" });
  await trades.getByRole("row").filter({ hasText: "BTCUSDT" }).first().waitFor({ timeout: 20_000 });
  await page.screenshot({ path: join(outDir, "page-bot-detail.png") });
  check(page.errors.length === 0, `the page reported: ${page.errors.join(" | ")}`);

  // A form's save stays in the header at every laptop and desktop width in
  // every language, and the header's level settles there: the TradingView
  // bot's save beside its control bar, a new DCA or grid bot's "Create bot",
  // whose "Create and start" goes into "More" before it. Measured with the
  // header this test's exchange gives (its testnet badge) and with the
  // production exchange's, which has none.
  const catalogue = (code, file) => JSON.parse(readFileSync(new URL(`../../web/src/i18n/locales/${file ? `${code}/${file}` : code}.json`, import.meta.url), "utf8"));
  const LANGS = ["en", "de", "tr", "ru", "hi", "vi", "id", "pt-BR", "es"];
  const TV_SAVE = { de: "Speichern", tr: "Kaydet", en: "Save" };
  const WIDTHS = [1024, 1152, 1280, 1366, 1440, 1600, 1920];
  const NO_TESTNET_BADGE = '.oe-header__global > .oe-tooltip__anchor:has(> .oe-chip[data-tone="warn"]) { display: none !important; }';
  const reactErrors = [];
  page.on("console", (m) => {
    if (m.type() === "error" && /Maximum update depth|React error #185/.test(m.text())) reactErrors.push(m.text().slice(0, 200));
  });
  const shownButton = (name) => page.getByRole("button", { name, exact: true }).isVisible();
  const laidOut = () => page.evaluate(() => document.fonts.ready.then(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))));
  for (const lang of LANGS) {
    const create = catalogue(lang, "strategyForm").strategyForm.create;
    const failed = catalogue(lang).page.loadFailed;
    await page.evaluate((code) => localStorage.setItem("ovald-fenu-lang", code), lang);
    const forms = [
      ...(TV_SAVE[lang] ? [["#/bots/tradingview", TV_SAVE[lang], [false]]] : []),
      ["#/bots/dca/new", create, [false, true]],
      ["#/bots/grid/new", create, [false, true]],
    ];
    for (const [hash, save, badges] of forms) {
      for (const production of badges) {
        await page.evaluate((h) => (location.hash = h), hash);
        await page.reload();
        if (production) await page.addStyleTag({ content: NO_TESTNET_BADGE });
        await page.getByRole("button", { name: save, exact: true }).first().waitFor({ state: "attached", timeout: 20_000 });
        for (const width of WIDTHS) {
          await page.setViewportSize({ width, height: 800 });
          await laidOut();
          const where = `${lang} at ${width} px on ${hash}${production ? " (production header)" : ""}`;
          await until(() => shownButton(save), 10_000, `${where}: "${save}" in view`);
          check(reactErrors.length === 0 && !(await page.getByText(failed, { exact: true }).isVisible()), `${where}: the page failed: ${reactErrors.join(" | ")}`);
        }
      }
    }
  }
  // Back to where the real window's places are measured: English, the window's size.
  await page.setViewportSize({ width: 1618, height: 874 });
  await page.evaluate(() => localStorage.setItem("ovald-fenu-lang", "en"));
  await page.reload();
  await page.locator("#oe-page-title").waitFor({ timeout: 20_000 });

  // Where the real window will be clicked: the sidebar entries, the bot on
  // the bots list, and "New trade" on the positions page.
  await go(page, "#/dashboard", "Dashboard");
  const at = {};
  for (const id of ["bots", "botNew", "tvBot", "positions"]) {
    const entry = page.locator(`[data-nav-entry="${id}"]`);
    if ((await entry.count()) === 0) {
      const ids = await page.evaluate(() => [...document.querySelectorAll("[data-nav-entry]")].map((e) => e.getAttribute("data-nav-entry")));
      throw new Error(`no sidebar entry ${id}; entries: ${ids.join(",")}`);
    }
    at[id] = centre(await entry.boundingBox());
  }
  await go(page, "#/bots", "All bots");
  const futuresLink = page.locator("main").getByRole("link", { name: "Futures", exact: true }).first();
  await futuresLink.waitFor({ timeout: 20_000 });
  at.futures = centre(await futuresLink.boundingBox());
  await go(page, "#/positions", "Positions");
  const newTrade = page.getByRole("button", { name: "New trade" }).or(page.getByRole("link", { name: "New trade" })).first();
  await newTrade.waitFor({ timeout: 20_000 });
  at.newTrade = centre(await newTrade.boundingBox());
  // The tray's quit asks first while a bot runs; its Quit button, for the window.
  const asked = await fetch(`${app.url.origin}/menu?id=app-quit`, { method: "POST", headers: { "x-vorlo-token": app.token } });
  check(asked.ok, `tray quit: ${asked.status}`);
  const quitDialog = page.getByRole("alertdialog", { name: "Quit vorlo bot?" }).or(page.getByRole("dialog", { name: "Quit vorlo bot?" })).first();
  await quitDialog.waitFor({ timeout: 10_000 });
  at.quit = centre(await quitDialog.getByRole("button", { name: "Quit", exact: true }).boundingBox());
  await quitDialog.getByRole("button", { name: "Keep running" }).click();
  await quitDialog.waitFor({ state: "hidden", timeout: 10_000 });

  await quitShell(app);
  app = null;
  await browser.close();
  browser = null;

  const xvfbRun = onPath("xvfb-run");
  let windowNote = "no real window (no X helper or xvfb-run)";
  if (xsend && xvfbRun) {
    app = await startWindow({ dbusRun: tools.dbusRun, xvfbRun, xsend, exe, env, fbdir: join(home.dir, "fb"), outDir });
    const w = app;
    // The session is restored; the vault asks for its password.
    const unlock = await w.settled(() => true, "the vault unlock screen", 90_000);
    w.keep("unlock", unlock);
    await w.user("type", VAULT_PASSWORD);
    await w.user("enter");
    let shown = await w.settled(differs(unlock), "the dashboard");
    w.keep("dashboard", shown);
    const visit = async (name, point, what) => {
      shown = await clickTo(w, point, shown, what);
      w.keep(name, shown);
    };
    await visit("bots", at.bots, "the bots list");
    await visit("bot-detail", at.futures, "the Futures bot's page");
    await visit("new-bot", at.botNew, "the new-bot chooser");
    await visit("tvbot", at.tvBot, "the TradingView bot page");
    await visit("positions", at.positions, "the positions page");
    await visit("positions-new-trade", at.newTrade, "the New trade form");
    // A bot is running: the quit is confirmed first.
    await w.user("ctrl-q");
    shown = await w.settled(differs(shown), "the quit confirmation");
    w.keep("quit", shown);
    await w.user("click", at.quit.x, at.quit.y);
    const wcode = await withTimeout(w.exited, 30_000, "the real window's exit");
    check(wcode === 0, `the real window exited with ${wcode}: ${w.stderr()}`);
    app = null;
    windowNote = "the real window showed each page";
  }
  console.log(`pages: TradingView bot saved and started from its page, a paper trade seen on the dashboard and positions, closed, found on the bot's trades; ${windowNote} (${Math.round((Date.now() - began) / 1000)} s)`);
} catch (e) {
  failed = true;
  console.error(e.stack ?? e);
  // What the page showed when it failed, beside the other screenshots.
  await page?.screenshot({ path: join(outDir, "page-failed.png") }).catch(() => null);
  if (app) console.error(app.stderr());
} finally {
  await browser?.close().catch(() => null);
  app?.kill();
  fake?.stop();
  home.remove();
}
process.exit(failed ? 1 : 0);
