// The exchange keys, the vault controls, the exchange account and the Pine
// bot walked as a new user in headless Chromium against the real back end,
// the fake product web service and the fake Binance: sign in, create the
// vault, accept the terms; add a Binance key in Settings and see it checked
// with the exchange; show it with the vault password and see the values
// leave the page when the dialog closes; test the connections; lock and
// unlock the vault; see the exchange account on the dashboard; then open
// the Pine bot from the new-bot chooser, paste a script, map its trigger,
// save and start it on paper. With an X helper and xvfb-run, the real
// window then opens on the same data and each screen is reached by clicks
// at the places Chromium measured: one screenshot of each in the output
// folder.
//   node keys.e2e.mjs <vorlo-bot> <vorlo_fake_service> <output-dir> [<vorlo_x11_send>]
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { check, onPath, quitShell, tempDir } from "./lib.mjs";
import { centre, clickTo, differs, startWindow } from "./xwindow.mjs";
import { EMAIL, PASSWORD, VAULT_PASSWORD, browserTools, deskShell, envOf, show, startFakes, until } from "./desk.mjs";

const [exe, fakeExe, outDir, xsend] = process.argv.slice(2);
const tools = browserTools();
const API_KEY = "e2eKeyAbcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUV";
const API_SECRET = "e2eSecretZyxwvutsrqponmlkjihgfedcba9876543210ZYXWVUTSRQPONMLKJI";
const SCRIPT = '//@version=6\nindicator("Breakout watch", overlay=true)\nlen = input.int(20, "Length", minval=2)\nalertcondition(close > ta.highest(high, len)[1], "Long entry")\n';
const home = tempDir("vorlo-e2e-keys-");
let fake;
let app;
let browser;
let page;
let failed = false;
const began = Date.now();

try {
  // One key the fake Binance accepts.
  fake = await startFakes(fakeExe, ["--key", `${API_KEY}:${API_SECRET}`]);
  const env = envOf(home.dir, fake);
  app = await deskShell(tools, exe, env);
  const { chromium } = await import("playwright-core");
  browser = await chromium.launch({ executablePath: tools.chromium, args: process.getuid?.() === 0 ? ["--no-sandbox"] : [] });
  page = await browser.newPage({ viewport: { width: 1618, height: 874 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const logged = [];
  page.on("console", (m) => logged.push(m.text()));
  await page.addInitScript({ content: await (await fetch(`${app.url.origin}/shell.js?token=${app.token}`)).text() });
  await page.goto(`${app.url.origin}/`, { waitUntil: "load" });
  mkdirSync(outDir, { recursive: true });
  const title = (t) => page.locator("#oe-page-title", { hasText: t }).waitFor({ timeout: 20_000 });
  const button = (name, within = page) => within.getByRole("button", { name, exact: true });

  // A new user: sign in, create the vault, accept the terms.
  await page.getByRole("heading", { name: "Sign in to vorloweb" }).waitFor({ timeout: 30_000 });
  await page.getByLabel("Email").fill(EMAIL);
  await page.getByLabel("Password").fill(PASSWORD);
  await button("Sign in").click();
  await page.getByRole("heading", { name: "Create your vault" }).waitFor({ timeout: 15_000 });
  await page.getByLabel("Vault password").fill(VAULT_PASSWORD);
  await page.getByLabel("Confirm password").fill(VAULT_PASSWORD);
  await button("Create vault").click();
  await page.getByRole("heading", { name: "Before you continue" }).waitFor({ timeout: 15_000 });
  await page.getByRole("checkbox").check();
  await button("Continue").click();
  await title("Dashboard");

  // Settings → Exchange keys, by clicks; the add form is open with no key.
  await page.locator('[data-nav-entry="settings"]').click();
  await title("Settings");
  await page.getByRole("button", { name: /^Exchange keys/ }).first().click();
  await page.getByRole("heading", { name: "Stored keys" }).waitFor({ timeout: 20_000 });
  await page.getByText("No exchange keys").waitFor({ timeout: 10_000 });
  const form = page.getByRole("form", { name: "Add exchange key" });
  const add = button("Add key", form);
  check(await add.isDisabled(), "Add key enabled with empty fields");
  await form.getByLabel("Label").fill("main");
  await form.getByLabel("API key *").fill(API_KEY);
  await form.getByLabel("API secret *").fill(API_SECRET);
  await page.screenshot({ path: join(outDir, "keys-add.png") });
  await add.click();
  const row = page.locator('[data-key="key:binance:main"]');
  await row.waitFor({ timeout: 30_000 });
  await row.getByText("Trade only").waitFor({ timeout: 10_000 });
  check(await form.count() === 0, "the add form stays open after the first key");
  let r = await app.invoke("vault_list_credentials");
  check(r.ok && r.value.length === 1 && r.value[0].permission === "tradeOnly" && r.value[0].label === "main", `stored keys: ${show(r)}`);
  check(!JSON.stringify(r.value).includes(API_SECRET), "the key list carries the secret");
  await button("Check again", row).click();
  await row.getByText("Checked with the exchange.").waitFor({ timeout: 20_000 });

  // Shown with the vault password; the values leave the page with the dialog.
  await button("Show key", row).click();
  const dialog = page.getByRole("dialog", { name: "Show key · Binance main" });
  await dialog.waitFor({ timeout: 10_000 });
  await dialog.getByLabel("Vault password").fill("wrong password");
  await button("Show", dialog).click();
  await dialog.getByRole("alert").waitFor({ timeout: 10_000 });
  await dialog.getByLabel("Vault password").fill(VAULT_PASSWORD);
  await button("Show", dialog).click();
  const secretLine = dialog.locator('[data-field="apiSecret"]');
  await secretLine.waitFor({ timeout: 10_000 });
  check(!(await dialog.textContent()).includes(API_SECRET), "the secret shows before its Show");
  await button("Show", secretLine).click();
  await dialog.getByText(API_SECRET).waitFor({ timeout: 30_000 });
  await page.screenshot({ path: join(outDir, "keys-reveal.png") });
  await button("Done", dialog).click();
  await dialog.waitFor({ state: "detached", timeout: 30_000 });
  const html = await page.content();
  check(!html.includes(API_SECRET) && !html.includes(API_KEY), "a revealed value stayed in the page");
  check(!logged.some((l) => l.includes(API_SECRET)), "the secret reached the console");

  // Connection tests: the service and the exchange with a key.
  const probes = page.locator(".oe-probe");
  await until(async () => (await probes.count()) === 2, 10_000, "two probe rows");
  for (let i = 0; i < 2; i++) await button("Test connection", probes.nth(i)).click();
  await until(async () => (await page.locator('.oe-probe[data-state="ok"]').count()) === 2, 30_000, "both connections OK");
  await page.screenshot({ path: join(outDir, "keys-tab.png"), fullPage: true });

  // Lock, then unlock from the vault screen.
  await page.getByRole("button", { name: "Lock", exact: true }).click();
  await page.getByRole("heading", { name: "Unlock your vault" }).waitFor({ timeout: 15_000 });
  await page.getByLabel("Vault password").fill(VAULT_PASSWORD);
  await button("Unlock").click();
  await page.locator("#oe-page-title").waitFor({ timeout: 20_000 });
  r = await app.invoke("vault_status");
  check(r.ok && r.value.state === "unlocked" && r.value.credentialCount === 1, `vault after unlock: ${show(r)}`);

  // The exchange account on the dashboard.
  await page.locator('[data-nav-entry="dashboard"]').click();
  await title("Dashboard");
  const card = page.locator("section.oe-panel").filter({ has: page.getByRole("heading", { name: /^Exchange account/ }) });
  await card.getByText("Wallet balance").waitFor({ timeout: 30_000 });
  await page.screenshot({ path: join(outDir, "dashboard-account.png") });

  // The Pine bot from the chooser.
  await page.locator('[data-nav-entry="botNew"]').click();
  await title("New bot");
  await button("Open Pine bot").click();
  await title("Pine bot");
  const field = (name) => page.getByLabel(name, { exact: true });
  await field("Zaru-daza script").fill(SCRIPT);
  await page.locator(".oe-pine__compile").filter({ hasText: "Compiles" }).waitFor({ timeout: 30_000 });
  check((await page.locator(".oe-pine__compile").textContent()).includes("1 input · 1 trigger"), `compile line: ${await page.locator(".oe-pine__compile").textContent()}`);
  await field("Long entry").selectOption("buy");
  await field("Pairs").fill("BTCUSDT");
  // Above Binance's minimum for the pair, which the page shows under the size.
  await page.getByText("Below Binance's minimum for BTCUSDT").waitFor({ timeout: 20_000 });
  await field("Size per entry").fill("70");
  const save = button("Save");
  await until(() => save.isEnabled(), 20_000, "Save enabled");
  await save.click();
  r = await until(async () => {
    const s = await app.invoke("bot_status");
    return s.ok && s.value.pine?.pine?.triggers?.["alert#0"] === "buy" ? s : null;
  }, 20_000, "the saved Pine bot");
  const saved = r.value.pine;
  check(saved.kind === "pine" && saved.symbols[0] === "BTCUSDT" && saved.pine.scriptHash.length === 64 && saved.pine.stopPct === 2, `saved Pine bot: ${show(saved)}`);
  const startButton = page.getByRole("button", { name: /^Start/ }).first();
  check(!/real money|testnet/i.test(await startButton.textContent()), `the start is not on paper: ${await startButton.textContent()}`);
  await startButton.click();
  await until(async () => {
    const s = await app.invoke("bot_status");
    return s.ok && s.value.pineRunning === true;
  }, 20_000, "the Pine bot running");
  const now = page.locator("section.oe-panel").filter({ has: page.getByRole("heading", { name: "Now" }) });
  await now.getByText("Running").waitFor({ timeout: 20_000 });
  await page.getByRole("heading", { name: "Last run per pair" }).waitFor({ timeout: 20_000 });
  await page.getByRole("heading", { name: "Results" }).waitFor({ timeout: 20_000 });
  await page.screenshot({ path: join(outDir, "pine-bot.png"), fullPage: true });
  check(errors.length === 0, `the page reported: ${errors.join(" | ")}`);

  // Where the real window will be clicked.
  const at = {};
  for (const id of ["settings", "dashboard", "pineBot", "positions"]) at[id] = centre(await page.locator(`[data-nav-entry="${id}"]`).boundingBox());
  await page.locator('[data-nav-entry="settings"]').click();
  await title("Settings");
  // The tab is clicked where it stands once the status lines above it (the
  // phone link's comes with an answer) are in, as the window will show them.
  await page.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: /^Devices/ }).locator(".oe-settings__navstatus").waitFor({ timeout: 30_000 });
  at.keys = centre(await page.getByRole("button", { name: /^Exchange keys/ }).first().boundingBox());
  await page.getByRole("button", { name: /^Exchange keys/ }).first().click();
  await page.getByRole("heading", { name: "Stored keys" }).waitFor({ timeout: 20_000 });
  at.show = centre(await button("Show key", row).boundingBox());
  await button("Show key", row).click();
  await dialog.waitFor({ timeout: 10_000 });
  at.cancel = centre(await button("Cancel", dialog).boundingBox());
  await button("Cancel", dialog).click();
  await page.locator('[data-nav-entry="positions"]').click();
  await title("Positions");
  const exchangeTab = page.getByRole("tab", { name: /Exchange/ }).first();
  await exchangeTab.waitFor({ timeout: 20_000 });
  at.exchangeTab = centre(await exchangeTab.boundingBox());
  await exchangeTab.click();
  await page.getByRole("heading", { name: "Open orders on the exchange" }).waitFor({ timeout: 30_000 });
  await page.screenshot({ path: join(outDir, "positions-exchange.png") });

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
    w.keep("keys-unlock", unlock);
    await w.user("type", VAULT_PASSWORD);
    await w.user("enter");
    let shown = await w.settled(differs(unlock), "the workspace");
    const visit = async (name, point, what) => {
      shown = await clickTo(w, point, shown, what);
      w.keep(name, shown);
    };
    await visit("keys-dashboard", at.dashboard, "the dashboard");
    await visit("keys-settings", at.settings, "the settings page");
    await visit("keys-keys", at.keys, "the Exchange keys tab");
    await visit("keys-reveal", at.show, "the reveal dialog");
    await visit("keys-keys-after", at.cancel, "the tab after the dialog");
    await visit("keys-positions", at.positions, "the positions page");
    await visit("keys-positions-exchange", at.exchangeTab, "the exchange account tab");
    await visit("keys-pine", at.pineBot, "the Pine bot page");
    await w.user("ctrl-q");
    shown = await w.settled(differs(shown), "the quit confirmation");
    w.keep("keys-quit", shown);
    windowNote = "the real window showed each screen";
    w.kill?.();
    app = null;
  }
  console.log(`keys: key added and checked, shown and dropped, connections tested, vault locked and unlocked, account on the dashboard, Pine bot saved and started; ${windowNote} (${Math.round((Date.now() - began) / 1000)} s)`);
} catch (e) {
  failed = true;
  console.error(e.stack ?? e);
  await page?.screenshot({ path: join(outDir, "keys-failed.png"), fullPage: true }).catch(() => null);
  const alerts = await page?.locator("[role=alert]").allTextContents().catch(() => []);
  if (alerts?.length) console.error(`alerts on the page: ${alerts.join(" | ")}`);
  if (app?.stderr) console.error(app.stderr());
} finally {
  await browser?.close().catch(() => null);
  app?.kill();
  fake?.stop();
  home.remove();
}
process.exit(failed ? 1 : 0);
