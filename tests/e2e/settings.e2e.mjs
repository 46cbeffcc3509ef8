// A new user's walk through the settings, the TradingView link and the
// account page, by clicks only, in headless Chromium against the real back
// end, the fake product web service and the fake Binance: sign in, create the
// vault, accept the terms; the TradingView bot saved and started from the
// form's untouched defaults; the webhook URL made and copied; a test alert
// sent and its outcome read in the recent alerts; the message builder's
// default alert, as TradingView posts it, opening a paper position; a grid
// bot created from its untouched defaults; a DCA preset's quick start, whose
// bot names its preset; the language switched in Settings, with the
// document's language following; sign-out from the account page. With an X
// helper and xvfb-run, the real window then signs in on the same data and
// shows each of these screens, clicked at the places Chromium measured: one
// screenshot of each in the output folder.
//   node settings.e2e.mjs <vorlo-bot> <vorlo_fake_service> <output-dir> [<vorlo_x11_send>]
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { check, onPath, tempDir, withTimeout } from "./lib.mjs";
import { centre, clickTo, differs, startWindow } from "./xwindow.mjs";
import { EMAIL, PASSWORD, VAULT_PASSWORD, browserTools, deskShell, envOf, show, startFakes, until } from "./desk.mjs";

const [exe, fakeExe, outDir, xsend] = process.argv.slice(2);
const tools = browserTools();
const home = tempDir("vorlo-e2e-settings-");
let fake;
let app;
let browser;
let page;
let failed = false;
const began = Date.now();

try {
  // A pair whose smallest order fits the default max size per alert (BTCUSDT's is above it).
  fake = await startFakes(fakeExe, ["--paper", "ETHUSDT:3000"]);
  const env = envOf(home.dir, fake);
  app = await deskShell(tools, exe, env);
  const { chromium } = await import("playwright-core");
  browser = await chromium.launch({ executablePath: tools.chromium, args: process.getuid?.() === 0 ? ["--no-sandbox"] : [] });
  const context = await browser.newContext({ viewport: { width: 1618, height: 874 } });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: app.url.origin });
  page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const bridge = await (await fetch(`${app.url.origin}/shell.js?token=${app.token}`)).text();
  await page.addInitScript({ content: bridge });
  await page.goto(`${app.url.origin}/`, { waitUntil: "load" });
  mkdirSync(outDir, { recursive: true });
  const title = (text) => page.locator("#oe-page-title", { hasText: text }).waitFor({ timeout: 20_000 });
  const main = page.locator("main");

  // A new user: sign in, create the vault, accept the terms.
  await page.getByRole("heading", { name: "Sign in to vorloweb" }).waitFor({ timeout: 30_000 });
  await page.getByLabel("Email").fill(EMAIL);
  await page.getByLabel("Password").fill(PASSWORD);
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("heading", { name: "Create your vault" }).waitFor({ timeout: 15_000 });
  await page.getByLabel("Vault password").fill(VAULT_PASSWORD);
  await page.getByLabel("Confirm password").fill(VAULT_PASSWORD);
  await page.getByRole("button", { name: "Create vault" }).click();
  await page.getByRole("heading", { name: "Before you continue" }).waitFor({ timeout: 15_000 });
  await page.getByRole("checkbox").check();
  await page.getByRole("button", { name: "Continue" }).click();
  await title("Dashboard");
  check((await page.evaluate(() => document.documentElement.lang)) === "en", `lang at start: ${await page.evaluate(() => document.documentElement.lang)}`);

  // The TradingView bot from the page's defaults: nothing typed, Save.
  await page.locator('[data-nav-entry="tvBot"]').click();
  await title("TradingView bot");
  const save = page.getByRole("button", { name: "Save", exact: true });
  await until(() => save.isEnabled(), 30_000, "Save enabled on the untouched form");
  await save.click();
  let r = await until(async () => {
    const s = await app.invoke("bot_status");
    return s.ok && s.value.tradingview ? s : null;
  }, 20_000, "the saved TradingView bot");
  const risk = await app.invoke("risk_get");
  const tv = r.value.tradingview;
  check(risk.ok && tv.leverage <= risk.value.limits.maxLeverage && tv.capital <= risk.value.maxCapitalQuote, `defaults outside the risk settings: ${show(tv)} ${show(risk)}`);
  // An alert without a size opens at max size: its margin fits the level's cap per position.
  check(tv.tv.maxSizeUsdt / Math.min(tv.leverage, risk.value.limits.maxLeverage) <= risk.value.maxCapitalQuote, `max size refused at the risk level: ${show(tv)} ${show(risk)}`);
  check((await main.locator(".oe-tvbot__banner").count()) === 0, "the untouched form warns that its alerts would be refused");
  check(tv.live !== true, `the bot was saved live: ${show(tv)}`);
  await main.locator(".oe-controlbar").getByRole("button", { name: "Start", exact: true }).click();
  await until(async () => {
    const s = await app.invoke("bot_status");
    return s.ok && s.value.tradingviewRunning === true ? s : null;
  }, 20_000, "the TradingView bot running");

  // Settings: the TradingView tab, reached by clicks.
  await page.locator('[data-nav-entry="settings"]').click();
  await title("Settings");
  await main.getByRole("heading", { name: "Language", exact: true }).waitFor({ timeout: 10_000 });
  check(!(await main.textContent()).includes("not found"), "a raw 'not found' on the settings page");
  await page.screenshot({ path: join(outDir, "settings-general.png") });
  const sectionsNav = page.getByRole("navigation", { name: "Settings sections" });
  await sectionsNav.getByRole("button", { name: /^Notifications/ }).click();
  await main.getByRole("switch", { name: "Daily stop or breaker" }).waitFor({ timeout: 10_000 });
  await page.screenshot({ path: join(outDir, "settings-notifications.png") });
  await sectionsNav.getByRole("button", { name: /^TradingView/ }).click();
  await main.getByRole("heading", { name: "Webhook URL" }).waitFor({ timeout: 20_000 });
  await main.getByRole("button", { name: "Create URL" }).click();
  const urlBox = main.locator(".oe-tvurl .oe-codebox__text");
  await urlBox.waitFor({ timeout: 20_000 });
  const url = (await urlBox.textContent()).trim();
  check(/^https?:\/\//.test(url), `the shown URL: ${url}`);
  await main.locator(".oe-tvurl").getByRole("button", { name: "Copy the webhook URL" }).click();
  await main.locator(".oe-tvurl").getByRole("button", { name: "Copy the webhook URL" }).getByText("Copied").waitFor({ timeout: 30_000 });
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  check(copied === url, `the clipboard holds ${copied}, not ${url}`);

  // Receive and execute on, then the test alert and its outcome.
  const receive = main.getByRole("switch", { name: "Receive alerts" });
  if ((await receive.getAttribute("aria-checked")) !== "true") await receive.click();
  const execute = main.getByRole("switch", { name: "Execute alerts" });
  if ((await execute.getAttribute("aria-checked")) !== "true") await execute.click();
  await until(async () => (await execute.getAttribute("aria-checked")) === "true" && (await receive.getAttribute("aria-checked")) === "true", 10_000, "receive and execute on");
  const sendTest = main.getByRole("button", { name: "Send test alert" });
  await until(() => sendTest.isEnabled(), 10_000, "Send test alert enabled");
  await sendTest.click();
  await main.getByText("Test alert sent. It is listed below once read.").waitFor({ timeout: 10_000 });
  const results = main.getByRole("table", { name: "Recent alerts" });
  const row = results.getByRole("row").filter({ hasText: "BTCUSDT" }).first();
  await row.waitFor({ timeout: 45_000 });
  const rowText = await row.textContent();
  const back = await app.invoke("tv_results");
  check(back.ok && back.value.length > 0, `no results in the back end: ${show(back)}`);
  check(!rowText.includes(back.value[0].outcome.split("|")[0]), `the outcome shows as a code: ${rowText}`);
  check(/Test/.test(rowText), `the test alert is not marked: ${rowText}`);
  await row.scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(outDir, "settings-tradingview.png") });

  // The message builder's default alert, as TradingView posts it with its
  // placeholders filled: a paper position at the bot's max size.
  const message = (await main.locator(".oe-builder__out .oe-codebox__text").textContent()).trim();
  const posted = JSON.parse(message.replace("{{ticker}}", "BINANCE:ETHUSDT.P").replace('"{{close}}"', "3000").replace("{{timenow}}", new Date().toISOString()));
  check(posted.size_usdt === undefined, `the default alert names a size: ${message}`);
  await until(async () => (await fake.streams()) > 0, 60_000, "the app's event stream");
  const eventId = await fake.alert(posted);
  const opened = await until(async () => {
    const s = await app.invoke("tv_results");
    return s.ok ? (s.value.find((x) => x.eventId === eventId) ?? null) : null;
  }, 30_000, "the default alert's result");
  check(opened.outcome === "opened" && opened.mode !== "live", `the default alert: ${show(opened)}`);
  await results.getByRole("row").filter({ hasText: "ETHUSDT" }).filter({ hasText: "Opened" }).first().waitFor({ timeout: 30_000 });
  r = await app.invoke("bot_status");
  check(r.ok && r.value.openPositions.some((p) => p.botKind === "tradingview" && p.symbol === "ETHUSDT" && !p.live), `no paper position: ${show(r.value?.openPositions)}`);

  // A grid bot from its untouched defaults: Create bot saves it.
  await page.locator('[data-nav-entry="gridBots"]').click();
  await title("Grid bots");
  await page.getByRole("button", { name: "New grid bot", exact: true }).first().click();
  await title("New grid bot");
  const createGrid = page.getByRole("button", { name: "Create bot", exact: true });
  await until(() => createGrid.isEnabled(), 30_000, "Create bot enabled on the untouched grid form");
  const gridName = await main.getByLabel("Name", { exact: true }).inputValue();
  const gridPair = await main.getByLabel("Pair", { exact: true }).inputValue();
  check(gridName === `Grid ${gridPair} #1`, `the grid's automatic name: ${gridName} on ${gridPair}`);
  await createGrid.click();
  await until(async () => (/#\/bots\/sb_[a-z0-9]{12}/.test(page.url()) ? true : null), 30_000, "the grid bot's page");
  await title(gridName);
  r = await app.invoke("strategy_list");
  check(r.ok && r.value.some((b) => b.kind === "grid" && b.name === gridName), `no grid bot: ${show(r)}`);
  await page.screenshot({ path: join(outDir, "settings-grid-bot.png") });

  // A DCA preset's quick start on the new install's budget: its bot names its preset.
  await page.locator('[data-nav-entry="presets"]').click();
  await title("Presets");
  await main.getByRole("link", { name: "DCA Long Classic", exact: true }).first().click();
  await title("DCA Long Classic");
  await page.getByRole("button", { name: "Use preset", exact: true }).first().click();
  const quick = main.locator(".oe-controlmsg", { hasText: "created on paper" });
  await quick.waitFor({ timeout: 30_000 });
  await quick.getByRole("link", { name: "Open it" }).click();
  await title("DCA Long Classic");
  const facts = main.locator(".oe-facts__row", { has: page.locator("dt", { hasText: /^Preset$/ }) }).first();
  await until(async () => ((await facts.locator("dd").textContent()) === "DCA Long Classic" ? true : null), 20_000, "Bot facts naming the preset");
  r = await app.invoke("strategy_list");
  check(r.ok && r.value.some((b) => b.kind === "dca" && b.presetId === "dca_long_classic"), `the preset's bot lost its preset: ${show(r)}`);
  await page.screenshot({ path: join(outDir, "settings-preset-bot.png") });
  await page.locator('[data-nav-entry="settings"]').click();
  await title("Settings");

  // The language in Settings: the texts and the document's language follow.
  await sectionsNav.getByRole("button", { name: /^General/ }).click();
  await main.getByRole("button", { name: "Language", exact: true }).click();
  await page.getByRole("option", { name: "Deutsch" }).click();
  await title("Einstellungen");
  check((await page.evaluate(() => document.documentElement.lang)) === "de", `lang after Deutsch: ${await page.evaluate(() => document.documentElement.lang)}`);
  await page.screenshot({ path: join(outDir, "settings-general-de.png") });
  await main.getByRole("button", { name: "Sprache", exact: true }).click();
  await page.getByRole("option", { name: "English" }).click();
  await title("Settings");
  check((await page.evaluate(() => document.documentElement.lang)) === "en", "lang did not come back to en");

  // Where the real window will be clicked.
  const at = {
    settings: centre(await page.locator('[data-nav-entry="settings"]').boundingBox()),
    tvBot: centre(await page.locator('[data-nav-entry="tvBot"]').boundingBox()),
    gridBots: centre(await page.locator('[data-nav-entry="gridBots"]').boundingBox()),
    notifications: centre(await sectionsNav.getByRole("button", { name: /^Notifications/ }).boundingBox()),
    tradingview: centre(await sectionsNav.getByRole("button", { name: /^TradingView/ }).boundingBox()),
    account: centre(await page.locator("header .oe-header__account").boundingBox()),
  };

  // Bots run now, so quitting asks first: where its Quit button is.
  const asked = await fetch(`${app.url.origin}/menu?id=app-quit`, { method: "POST", headers: { "x-vorlo-token": app.token } });
  check(asked.ok, `tray quit: ${asked.status}`);
  const quitDialog = page.getByRole("alertdialog", { name: "Quit vorlo bot?" }).or(page.getByRole("dialog", { name: "Quit vorlo bot?" })).first();
  if (await quitDialog.waitFor({ timeout: 5_000 }).then(() => true, () => false)) {
    at.quit = centre(await quitDialog.getByRole("button", { name: "Quit", exact: true }).boundingBox());
    await quitDialog.getByRole("button", { name: "Keep running" }).click();
    await quitDialog.waitFor({ state: "hidden", timeout: 10_000 });
  }

  // The account page and sign-out.
  await page.locator("header .oe-header__account").click();
  await title("Account");
  await main.getByText("Signed in to vorloweb on this computer.").waitFor({ timeout: 10_000 });
  await page.screenshot({ path: join(outDir, "account.png") });
  await main.getByRole("button", { name: "Sign out" }).click();
  const dialog = page.getByRole("alertdialog").or(page.getByRole("dialog")).filter({ hasText: "Sign out of vorloweb?" }).first();
  await dialog.waitFor({ timeout: 10_000 });
  await dialog.getByRole("button", { name: "Sign out" }).click();
  await page.getByRole("heading", { name: "Sign in to vorloweb" }).waitFor({ timeout: 20_000 });
  r = await app.invoke("membership_status");
  check(r.ok && r.value.authenticated === false, `still signed in: ${show(r)}`);
  check(errors.length === 0, `the page reported: ${errors.join(" | ")}`);

  await app.invoke("app_quit").catch(() => null);
  check((await withTimeout(app.exited, 30_000, "exit after app_quit")) === 0, `test shell: ${app.stderr()}`);
  app.kill();
  app = null;
  await browser.close();
  browser = null;

  const xvfbRun = onPath("xvfb-run");
  let windowNote = "no real window (no X helper or xvfb-run)";
  if (xsend && xvfbRun) {
    app = await startWindow({ dbusRun: tools.dbusRun, xvfbRun, xsend, exe, env, fbdir: join(home.dir, "fb"), outDir });
    const w = app;
    const signIn = await w.settled(() => true, "the sign-in screen", 90_000);
    await w.user("type", EMAIL);
    await w.user("tab");
    await w.user("type", PASSWORD);
    const filled = await w.settled(differs(signIn), "the filled sign-in form");
    await w.user("enter");
    const unlock = await w.settled(differs(filled), "the vault unlock screen");
    await w.user("type", VAULT_PASSWORD);
    await w.user("enter");
    let shown = await w.settled(differs(unlock), "the dashboard");
    const visit = async (name, point, what) => {
      shown = await clickTo(w, point, shown, what);
      w.keep(name, shown);
    };
    await visit("tv-bot", at.tvBot, "the TradingView bot, running from its defaults");
    await visit("grid-bots", at.gridBots, "the grid bots list with the bot from its defaults");
    await visit("settings-general", at.settings, "the settings page");
    await visit("settings-notifications", at.notifications, "the notifications tab");
    await visit("settings-tradingview", at.tradingview, "the TradingView tab");
    await visit("account", at.account, "the account page");
    await w.user("ctrl-q");
    if (at.quit) {
      shown = await w.settled(differs(shown), "the quit confirmation");
      w.keep("settings-quit", shown);
      await w.user("click", at.quit.x, at.quit.y);
    }
    const wcode = await withTimeout(w.exited, 30_000, "the real window's exit");
    check(wcode === 0, `the real window exited with ${wcode}: ${w.stderr()}`);
    app = null;
    windowNote = "the real window showed the TradingView bot, the grid bots, the settings tabs and the account page";
  }
  console.log(`settings: signed in, vault made, TradingView bot saved and started from its defaults, webhook URL copied, test alert read, the default alert opened a paper position, a grid bot created from its defaults, a preset's bot naming its preset, language switched, signed out; ${windowNote} (${Math.round((Date.now() - began) / 1000)} s)`);
} catch (e) {
  failed = true;
  console.error(e.stack ?? e);
  await page?.screenshot({ path: join(outDir, "settings-failed.png") }).catch(() => null);
  if (app) console.error(app.stderr());
} finally {
  await browser?.close().catch(() => null);
  app?.kill();
  fake?.stop();
  home.remove();
}
process.exit(failed ? 1 : 0);
