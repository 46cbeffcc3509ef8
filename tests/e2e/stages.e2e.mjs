// The page in headless Chromium against the real back end through the
// loopback test shell and the fake product web service, with a private
// Secret Service for the vault salt and the session: loading, sign-in, vault
// creation, terms, then the workspace with its sidebar, header and status
// bar; the sidebar's three modes by width, the shortcuts, and one
// screenshot of the workspace per theme in the output folder. With an X
// helper and xvfb-run, the real window then opens on the same data, is
// unlocked by typing the vault password, and shows the workspace.
//   node stages.e2e.mjs <vorlo-bot> <vorlo_fake_service> <output-dir> [<vorlo_x11_send>]
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { SKIP, check, firstLine, onPath, start, tempDir, withTimeout } from "./lib.mjs";
import { look, xwdToPng } from "./xwd.mjs";

const [exe, fakeExe, outDir, xsend] = process.argv.slice(2);
const VAULT_PASSWORD = "correct horse";
const KEYRING = 'printf "vorlo-e2e" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1';
const chromiumPath = onPath("chromium");
const dbusRun = onPath("dbus-run-session");
const keyring = onPath("gnome-keyring-daemon");
if (!chromiumPath || !dbusRun || !keyring) {
  console.log("skipped: needs chromium, dbus-run-session and gnome-keyring-daemon on PATH");
  process.exit(SKIP);
}
const { chromium } = await import("playwright-core");

const home = tempDir("vorlo-e2e-stages-");
const fake = start(fakeExe, ["--account", "ann@example.com:s3cret-pass:Ann"], {}, { stdio: ["pipe", "pipe", "pipe"] });
let app;
let browser;
let failed = false;
try {
  const base = await firstLine(fake.child, 30_000);
  // A session bus and keyring of this run only, unlocked with a password of its own.
  const env = { HOME: home.dir, XDG_DATA_HOME: join(home.dir, "data"), XDG_RUNTIME_DIR: home.dir, OVALD_FENU_API_BASE: `${base}/` };
  app = start(dbusRun, ["--", "sh", "-c", `${KEYRING}; exec "$0" --test-shell 0`, exe], env, { detached: true });
  const url = new URL(await firstLine(app.child, 60_000));
  const token = url.searchParams.get("token");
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

  // Terms, then the workspace.
  await page.getByRole("heading", { name: "Before you continue" }).waitFor({ timeout: 15_000 });
  check((await page.evaluate(() => location.hash)) === "#/dashboard", "the first route is not the dashboard");
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByText("Tick the box to continue.").waitFor({ timeout: 5000 });
  await page.getByRole("checkbox").check();
  await page.getByRole("button", { name: "Continue" }).click();
  await page.locator("#oe-page-title", { hasText: "Dashboard" }).waitFor({ timeout: 10_000 });
  check((await page.title()) === "Dashboard - vorlo bot", `title ${await page.title()}`);
  const nav = page.getByRole("navigation", { name: "Main navigation" });
  check(await nav.isVisible(), "no sidebar");
  check(await page.getByRole("contentinfo", { name: "Status" }).isVisible(), "no status bar");
  await page.getByText("Unlocked", { exact: true }).waitFor({ timeout: 10_000 });

  // Sidebar modes by width: expanded, rail, drawer.
  const mode = () => page.locator("nav.oe-sidebar").getAttribute("data-mode");
  for (const [width, want] of [
    [1400, "expanded"],
    [1000, "rail"],
    [800, "drawer"],
  ]) {
    await page.setViewportSize({ width, height: 800 });
    await page.waitForFunction((w) => document.querySelector("nav.oe-sidebar")?.getAttribute("data-mode") === w, want, { timeout: 5000 });
    const box = await nav.boundingBox().catch(() => null);
    if (want === "expanded") check(box && Math.round(box.width) === 232, `expanded sidebar is ${box?.width} px`);
    if (want === "rail") check(box && Math.round(box.width) === 56, `rail is ${box?.width} px`);
    if (want === "drawer") check(!(await nav.isVisible()), "the drawer is open before it was asked for");
  }
  await page.getByRole("button", { name: "Open menu" }).click();
  await nav.waitFor({ state: "visible", timeout: 5000 });
  await page.waitForFunction(() => document.activeElement?.getAttribute("aria-current") === "page", null, { timeout: 5000 });
  await page.keyboard.press("Escape");
  await nav.waitFor({ state: "hidden", timeout: 5000 });
  check((await mode()) === "drawer", "not in drawer mode");

  // Shortcuts: Ctrl+3 jumps, "n" opens the new-bot page, Alt+Left goes back.
  await page.setViewportSize({ width: 1618, height: 874 });
  await page.keyboard.press("Control+3");
  await page.locator("#oe-page-title", { hasText: "DCA bots" }).waitFor({ timeout: 5000 });
  await page.keyboard.press("n");
  await page.locator("#oe-page-title", { hasText: "New bot" }).waitFor({ timeout: 5000 });
  await page.keyboard.press("Alt+ArrowLeft");
  await page.locator("#oe-page-title", { hasText: "DCA bots" }).waitFor({ timeout: 5000 });
  await page.keyboard.press("Control+1");
  await page.locator("#oe-page-title", { hasText: "Dashboard" }).waitFor({ timeout: 5000 });
  await page.evaluate(() => (location.hash = "#/bots/%E0%A4%A"));
  await page.getByText("/bots/%E0%A4%A").waitFor({ timeout: 5000 });
  await page.getByRole("button", { name: "Dashboard" }).last().click();
  await page.locator("#oe-page-title", { hasText: "Dashboard" }).waitFor({ timeout: 5000 });

  // One screenshot per theme.
  mkdirSync(outDir, { recursive: true });
  for (const theme of ["light", "dark", "contrast"]) {
    await page.evaluate((m) => localStorage.setItem("ovald-fenu-theme", m), theme);
    await page.reload({ waitUntil: "load" });
    await page.locator("#oe-page-title", { hasText: "Dashboard" }).waitFor({ timeout: 15_000 });
    check((await page.evaluate(() => document.documentElement.dataset.theme)) === theme, `theme ${theme} not applied`);
    await page.screenshot({ path: join(outDir, `workspace-${theme}.png`) });
  }
  check(errors.length === 0, `the page reported: ${errors.join(" | ")}`);

  await page.evaluate(() => window.__VORLO_SHELL__.invoke("app_quit", {}).catch(() => null));
  const code = await withTimeout(app.exited, 30_000, "exit after app_quit");
  check(code === 0, `exit code ${code}; stderr: ${app.stderr()}`);
  await browser.close();
  browser = null;

  const xvfbRun = onPath("xvfb-run");
  let windowNote = "no real window (no X helper or xvfb-run)";
  if (xsend && xvfbRun) {
    // The real window on the same data and keyring: the session is restored,
    // the vault asks for its password, the workspace follows.
    const fbdir = join(home.dir, "fb");
    mkdirSync(fbdir);
    const winEnv = {
      ...env,
      NO_AT_BRIDGE: "1",
      GDK_CORE_DEVICE_EVENTS: "1",
      ASAN_OPTIONS: `${process.env.ASAN_OPTIONS ? process.env.ASAN_OPTIONS + ":" : ""}detect_leaks=0`,
      UBSAN_OPTIONS: `${process.env.UBSAN_OPTIONS ? process.env.UBSAN_OPTIONS + ":" : ""}suppressions=${fileURLToPath(new URL("ubsan-webkit.supp", import.meta.url))}`,
    };
    app = start(
      dbusRun,
      ["--", "sh", "-c", `${KEYRING}; exec "$0" -a -s "-screen 0 1920x1080x24 -fbdir ${fbdir}" sh -c 'echo "$DISPLAY $XAUTHORITY"; exec "$0"' "$1"`, xvfbRun, exe],
      winEnv,
      { detached: true },
    );
    const [display, xauthority] = (await firstLine(app.child, 60_000)).split(" ");
    const screen = join(fbdir, "Xvfb_screen0");
    const user = (...args) => promisify(execFile)(xsend, args, { env: { ...process.env, DISPLAY: display, XAUTHORITY: xauthority } });
    const shot = async (want, what) => {
      const until = Date.now() + 60_000;
      while (Date.now() < until) {
        await sleep(500);
        if (!existsSync(screen)) continue;
        const dump = readFileSync(screen);
        const seen = look(dump);
        if (seen && seen.width === 1618 && seen.height === 874 && seen.colours > 2 && want(seen)) return { dump, seen };
      }
      throw new Error(`${what}: not seen in the real window`);
    };
    const locked = await shot(() => true, "the unlock screen");
    await sleep(3000);
    const unlockScreen = await shot(() => true, "the unlock screen, settled");
    writeFileSync(join(outDir, "window-unlock.png"), xwdToPng(unlockScreen.dump));
    await user("type", "vorlo bot", VAULT_PASSWORD);
    await user("enter", "vorlo bot");
    await sleep(4000);
    const workspace = await shot((s) => Math.abs(s.light - unlockScreen.seen.light) > 1, "the workspace");
    writeFileSync(join(outDir, "window-workspace.png"), xwdToPng(workspace.dump));
    check(locked.seen.colours > 2, "the window drew nothing");
    await user("ctrl-q", "vorlo bot").catch(() => user("ctrl-q", "Dashboard - vorlo bot"));
    const wcode = await withTimeout(app.exited, 30_000, "the real window's exit");
    check(wcode === 0, `the real window exited with ${wcode}: ${app.stderr()}`);
    windowNote = "the real window unlocked to the workspace";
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
}
process.exit(failed ? 1 : 0);
