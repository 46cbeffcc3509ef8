// The page in headless Chromium against the real back end through the
// loopback test shell and the fake product web service, with a private
// Secret Service for the vault salt and the session: loading, sign-in, vault
// creation, terms, then the workspace with its sidebar, header and status
// bar; the sidebar's three modes by width, the shortcuts, and one
// screenshot of the workspace per theme in the output folder. With an X
// helper and xvfb-run, the real window then walks the same stages on fresh
// data, typed and clicked at the places Chromium measured; one screenshot
// of its workspace per theme; the test shell afterwards confirms what the
// window did (signed in, vault made, terms accepted).
//   node stages.e2e.mjs <vorlo-bot> <vorlo_fake_service> <output-dir> [<vorlo_x11_send>]
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";
import { KEYRING, SKIP, check, findFile, firstLine, onPath, start, tempDir, withTimeout } from "./lib.mjs";
import { centre, differs, startWindow } from "./xwindow.mjs";

const [exe, fakeExe, outDir, xsend] = process.argv.slice(2);
const VAULT_PASSWORD = "correct horse";
const chromiumPath = onPath("chromium");
const dbusRun = onPath("dbus-run-session");
const keyring = onPath("gnome-keyring-daemon");
if (!chromiumPath || !dbusRun || !keyring) {
  console.log("skipped: needs chromium, dbus-run-session and gnome-keyring-daemon on PATH");
  process.exit(SKIP);
}
const { chromium } = await import("playwright-core");

const home = tempDir("vorlo-e2e-stages-");
const winHome = tempDir("vorlo-e2e-stages-window-");
// libsecret's own search keeps a few bytes (see lsan-libsecret.supp); the
// app reads several keychain items at start-up (session, Telegram token).
const LSAN = `${process.env.LSAN_OPTIONS ? process.env.LSAN_OPTIONS + ":" : ""}fast_unwind_on_malloc=0:suppressions=${fileURLToPath(new URL("lsan-libsecret.supp", import.meta.url))}`;
const envOf = (dir, base) => ({ HOME: dir, XDG_DATA_HOME: join(dir, "data"), XDG_RUNTIME_DIR: dir, OVALD_FENU_API_BASE: `${base}/`, LSAN_OPTIONS: LSAN });
// The test shell on a private bus and keyring; resolves to its origin and token.
async function testShell(env) {
  const shell = start(dbusRun, ["--", "sh", "-c", `${KEYRING}; exec "$0" --test-shell 0`, exe], env, { detached: true });
  const url = new URL(await firstLine(shell.child, 60_000));
  const token = url.searchParams.get("token");
  const invoke = async (cmd, args = {}) => {
    const r = await fetch(`${url.origin}/invoke`, {
      method: "POST",
      headers: { "content-type": "application/json", "x-vorlo-token": token },
      body: JSON.stringify({ cmd, args }),
    });
    return r.json();
  };
  return { shell, url, token, invoke };
}
const fake = start(fakeExe, ["--account", "ann@example.com:s3cret-pass:Ann"], {}, { stdio: ["pipe", "pipe", "pipe"] });
let app;
let browser;
let failed = false;
try {
  const base = await firstLine(fake.child, 30_000);
  // A session bus and keyring of this run only, unlocked with a password of its own.
  const env = envOf(home.dir, base);
  const first = await testShell(env);
  app = first.shell;
  const { url, token } = first;
  const bridge = await (await fetch(`${url.origin}/shell.js?token=${token}`)).text();

  browser = await chromium.launch({ executablePath: chromiumPath, args: process.getuid?.() === 0 ? ["--no-sandbox"] : [] });
  const page = await browser.newPage({ viewport: { width: 1618, height: 874 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.addInitScript({ content: bridge });
  await page.goto(`${url.origin}/`, { waitUntil: "load" });

  // Sign-in: a wrong password is refused with the service's reason.
  await page.getByRole("heading", { name: "Sign in to vorloweb" }).waitFor({ timeout: 20_000 });
  await page.getByLabel("Email").fill("ann@example.com");
  await page.getByLabel("Password").fill("wrong");
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("alert").filter({ hasText: "vorloweb refused the request" }).waitFor({ timeout: 10_000 });
  await page.getByLabel("Password").fill("s3cret-pass");
  await page.getByRole("button", { name: "Sign in" }).click();

  // Vault creation.
  await page.getByRole("heading", { name: "Create your vault" }).waitFor({ timeout: 10_000 });
  check(await page.getByText("Ann", { exact: true }).isVisible(), "the account chip does not show the signed-in name");
  await page.getByLabel("Vault password").fill(VAULT_PASSWORD);
  await page.getByLabel("Confirm password").fill(`${VAULT_PASSWORD}X`);
  check(await page.getByText("Passwords do not match.").isVisible(), "no mismatch message");
  check(await page.getByRole("button", { name: "Create vault" }).isDisabled(), "create enabled with different passwords");
  await page.getByLabel("Confirm password").fill(VAULT_PASSWORD);
  await page.getByRole("button", { name: "Create vault" }).click();

  // Terms, then the workspace. Where the box and the button sit is kept for
  // the real window, which shows the same page at the same size.
  await page.getByRole("heading", { name: "Before you continue" }).waitFor({ timeout: 15_000 });
  const at = {
    accept: centre(await page.getByRole("checkbox").boundingBox()),
    proceed: centre(await page.getByRole("button", { name: "Continue" }).boundingBox()),
  };
  check((await page.evaluate(() => location.hash)) === "#/dashboard", "the first route is not the dashboard");
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByText("Tick the box to continue.").waitFor({ timeout: 30_000 });
  await page.getByRole("checkbox").check();
  await page.getByRole("button", { name: "Continue" }).click();
  await page.locator("#oe-page-title", { hasText: "Dashboard" }).waitFor({ timeout: 10_000 });
  check((await page.title()) === "Dashboard - vorlo bot", `title ${await page.title()}`);
  const nav = page.getByRole("navigation", { name: "Main navigation" });
  check(await nav.isVisible(), "no sidebar");
  check(await page.getByRole("contentinfo", { name: "Status" }).isVisible(), "no status bar");
  await page.getByText("Unlocked", { exact: true }).waitFor({ timeout: 10_000 });
  at.theme = centre(await page.locator('[data-nav-entry="theme"]').boundingBox());

  // Sidebar modes by width: expanded, rail, drawer.
  const mode = () => page.locator("nav.oe-sidebar").getAttribute("data-mode");
  for (const [width, want] of [
    [1400, "expanded"],
    [1000, "rail"],
    [800, "drawer"],
  ]) {
    await page.setViewportSize({ width, height: 800 });
    await page.waitForFunction((w) => document.querySelector("nav.oe-sidebar")?.getAttribute("data-mode") === w, want, { timeout: 30_000 });
    const box = await nav.boundingBox().catch(() => null);
    if (want === "expanded") check(box && Math.round(box.width) === 232, `expanded sidebar is ${box?.width} px`);
    if (want === "rail") check(box && Math.round(box.width) === 56, `rail is ${box?.width} px`);
    if (want === "drawer") check(!(await nav.isVisible()), "the drawer is open before it was asked for");
  }
  await page.getByRole("button", { name: "Open menu" }).click();
  await nav.waitFor({ state: "visible", timeout: 30_000 });
  await page.waitForFunction(() => document.activeElement?.getAttribute("aria-current") === "page", null, { timeout: 30_000 });
  await page.keyboard.press("Escape");
  await nav.waitFor({ state: "hidden", timeout: 30_000 });
  check((await mode()) === "drawer", "not in drawer mode");

  // Shortcuts: Ctrl+3 jumps, "n" opens the new-bot page, Alt+Left goes back.
  await page.setViewportSize({ width: 1618, height: 874 });
  await page.keyboard.press("Control+3");
  await page.locator("#oe-page-title", { hasText: "DCA bots" }).waitFor({ timeout: 30_000 });
  await page.keyboard.press("n");
  await page.locator("#oe-page-title", { hasText: "New bot" }).waitFor({ timeout: 30_000 });
  await page.keyboard.press("Alt+ArrowLeft");
  await page.locator("#oe-page-title", { hasText: "DCA bots" }).waitFor({ timeout: 30_000 });
  await page.keyboard.press("Control+1");
  await page.locator("#oe-page-title", { hasText: "Dashboard" }).waitFor({ timeout: 30_000 });
  await page.evaluate(() => (location.hash = "#/bots/%E0%A4%A"));
  await page.getByText("/bots/%E0%A4%A").waitFor({ timeout: 30_000 });
  await page.getByRole("button", { name: "Dashboard" }).last().click();
  await page.locator("#oe-page-title", { hasText: "Dashboard" }).waitFor({ timeout: 30_000 });

  // The window's close button: the close-to-tray notice, a dialog that keeps
  // the focus inside, blocks the shortcuts, and gives the focus back on Escape.
  await page.locator('[data-nav-entry="dashboard"]').focus();
  const closed = await fetch(`${url.origin}/window/close`, { method: "POST", headers: { "x-vorlo-token": token } });
  check((await closed.text()) === "hidden", "the window close was not turned into a hide");
  const dialog = page.getByRole("alertdialog", { name: "The window goes to the tray" });
  await dialog.waitFor({ timeout: 10_000 });
  const focused = () => page.evaluate(() => (document.activeElement?.closest('[role="alertdialog"]') ? document.activeElement.textContent : null));
  await page.waitForFunction(() => document.activeElement?.textContent === "Hide window", null, { timeout: 30_000 });
  const ring = [];
  for (let i = 0; i < 4; i += 1) {
    await page.keyboard.press("Tab");
    ring.push(await focused());
  }
  check(ring.join(",") === "Cancel,Quit,Hide window,Cancel", `Tab inside the dialog went ${ring.join(",")}`);
  await page.keyboard.press("Shift+Tab");
  check((await focused()) === "Hide window", `Shift+Tab from the first button went to ${await focused()}`);
  await page.keyboard.press("Control+3");
  check((await page.locator("#oe-page-title").textContent()) === "Dashboard", "a shortcut fired under the dialog");
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "hidden", timeout: 30_000 });
  check((await page.evaluate(() => document.activeElement?.getAttribute("data-nav-entry"))) === "dashboard", "the focus did not come back after the dialog");

  // One screenshot per theme.
  mkdirSync(outDir, { recursive: true });
  for (const theme of ["light", "dark", "contrast"]) {
    await page.evaluate((m) => localStorage.setItem("ovald-fenu-theme", m), theme);
    await page.reload({ waitUntil: "load" });
    await page.locator("#oe-page-title", { hasText: "Dashboard" }).waitFor({ timeout: 15_000 });
    check((await page.evaluate(() => document.documentElement.dataset.theme)) === theme, `theme ${theme} not applied`);
    await page.screenshot({ path: join(outDir, `workspace-${theme}.png`) });
  }

  // A configured TradingView bot shows on the bots list and on the dashboard.
  const configured = await page.evaluate(async () => {
    const shell = window.__VORLO_SHELL__;
    const config = await shell.invoke("bot_default_config", { kind: "tradingview", exchangeId: "binance" });
    config.tv.name = "Breakout";
    config.tv.budgetUsdt = 40;
    const s = await shell.invoke("bot_configure", { config });
    return s.tradingview?.tv?.name ?? null;
  });
  check(configured === "Breakout", `configure through the page's bridge: ${configured}`);
  await page.evaluate(() => (location.hash = "#/bots"));
  await page.locator("#oe-page-title", { hasText: "All bots" }).waitFor({ timeout: 30_000 });
  const tvSection = page.locator(".oe-section", { has: page.getByRole("heading", { name: /^TradingView/ }) });
  await tvSection.getByRole("link", { name: "Breakout" }).waitFor({ timeout: 10_000 });
  check(await tvSection.getByText("Stopped", { exact: true }).first().isVisible(), "the bots list does not show the bot as stopped");
  check(await page.getByRole("group", { name: "Your bots at a glance" }).getByText("0 of 1").isVisible(), "the glance tiles do not count the bot");
  await page.getByRole("button", { name: /^Running/ }).click();
  await page.getByText("No bots match these filters").waitFor({ timeout: 30_000 });
  check((await page.evaluate(() => location.hash)) === "#/bots?state=running", `filter route ${await page.evaluate(() => location.hash)}`);
  await page.getByRole("button", { name: "Clear filters" }).first().click();
  await tvSection.getByRole("link", { name: "Breakout" }).waitFor({ timeout: 30_000 });
  await page.screenshot({ path: join(outDir, "bots.png") });
  await page.evaluate(() => (location.hash = "#/dashboard"));
  await page.locator("#oe-page-title", { hasText: "Dashboard" }).waitFor({ timeout: 30_000 });
  const perf = page.locator(".oe-section", { has: page.getByRole("heading", { name: /^Bot performance/ }) });
  await perf.getByRole("link", { name: "Breakout" }).waitFor({ timeout: 10_000 });
  check(await page.getByText("Daily stop", { exact: true }).isVisible(), "no daily-stop panel");
  await page.getByText("No open positions or cycles").waitFor({ timeout: 10_000 });
  await page.screenshot({ path: join(outDir, "dashboard.png") });
  check(errors.length === 0, `the page reported: ${errors.join(" | ")}`);

  await page.evaluate(() => window.__VORLO_SHELL__.invoke("app_quit", {}).catch(() => null));
  const code = await withTimeout(app.exited, 30_000, "exit after app_quit");
  check(code === 0, `exit code ${code}; stderr: ${app.stderr()}`);
  await browser.close();
  browser = null;

  const xvfbRun = onPath("xvfb-run");
  let windowNote = "no real window (no X helper or xvfb-run)";
  if (xsend && xvfbRun) {
    // The real window on fresh data: loading, sign-in, vault creation and
    // terms, then the workspace in each theme.
    app = await startWindow({ dbusRun, xvfbRun, xsend, exe, env: envOf(winHome.dir, base), fbdir: join(winHome.dir, "fb"), outDir });
    const { user, settled, keep } = app;
    keep("sign-in", await settled(() => true, "the sign-in screen", 90_000));
    await user("type", "ann@example.com");
    await user("tab");
    await user("type", "s3cret-pass");
    const signedIn = await settled(() => true, "the filled sign-in form");
    await user("enter");
    const vault = await settled(differs(signedIn), "the vault screen");
    keep("vault", vault);
    await user("type", VAULT_PASSWORD);
    await user("tab");
    await user("type", VAULT_PASSWORD);
    const made = await settled(() => true, "the filled vault form");
    await user("enter");
    const dataDir = join(winHome.dir, "data");
    for (let i = 0; i < 60 && !(existsSync(dataDir) && findFile(dataDir, "vault.fenu")); i += 1) await sleep(500);
    check(existsSync(dataDir) && findFile(dataDir, "vault.fenu"), "the real window made no vault (sign-in or vault creation failed)");
    const terms = await settled(differs(made), "the terms page");
    keep("terms", terms);
    await user("click", at.accept.x, at.accept.y);
    await sleep(500);
    await user("click", at.proceed.x, at.proceed.y);
    const light = await settled(differs(terms), "the workspace");
    keep("workspace-light", light);
    await user("click", at.theme.x, at.theme.y);
    const dark = await settled(differs(light), "the dark workspace");
    keep("workspace-dark", dark);
    await user("click", at.theme.x, at.theme.y);
    const contrast = await settled(differs(dark), "the contrast workspace");
    keep("workspace-contrast", contrast);
    check(light.seen.light > dark.seen.light + 20, `light ${light.seen.light} is not brighter than dark ${dark.seen.light}`);
    await user("ctrl-q");
    const wcode = await withTimeout(app.exited, 30_000, "the real window's exit");
    check(wcode === 0, `the real window exited with ${wcode}: ${app.stderr()}`);

    // What the window left behind, read back through the test shell.
    const after = await testShell(envOf(winHome.dir, base));
    app = after.shell;
    const member = await after.invoke("membership_restore");
    check(member.ok && member.value.authenticated && member.value.email === "ann@example.com", `membership after the window: ${JSON.stringify(member)}`);
    const vs = await after.invoke("vault_status");
    check(vs.ok && vs.value.state === "locked", `vault after the window: ${JSON.stringify(vs)}`);
    const ts = await after.invoke("terms_status");
    check(ts.ok && ts.value.accepted === true, `terms after the window: ${JSON.stringify(ts)}`);
    await after.invoke("app_quit");
    check((await withTimeout(app.exited, 30_000, "the test shell's exit")) === 0, `test shell: ${app.stderr()}`);
    windowNote = "the real window walked sign-in, vault and terms to the workspace in three themes";
  }
  console.log(`stages: sign-in, vault, terms and the workspace walked; sidebar modes and shortcuts checked; ${windowNote}`);
} catch (e) {
  failed = true;
  console.error(e.message ?? e);
  if (app) console.error(app.stderr());
} finally {
  await browser?.close();
  // The bus, the keyring daemon and the app share one process group.
  try {
    if (app) process.kill(-app.child.pid, "SIGKILL");
  } catch {}
  fake.child.kill("SIGKILL");
  home.remove();
  winHome.remove();
}
process.exit(failed ? 1 : 0);
