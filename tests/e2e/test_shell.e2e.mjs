// The page in headless Chromium against the real back end through the
// loopback test shell: the page loads under its security policy, commands
// round-trip (the ones the page boots with among them) and an event reaches a
// listener.
//   node test_shell.e2e.mjs <vorlo-bot> <output-dir>
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { SKIP, check, firstLine, onPath, start, tempDir, withTimeout } from "./lib.mjs";

const [exe, outDir] = process.argv.slice(2);
// The one version, as the root CMakeLists.txt writes it.
const cmakeVersion = /^\s*project\(\s*vorlo_bot\s+VERSION\s+(\d+\.\d+\.\d+)/m.exec(
  readFileSync(new URL("../../CMakeLists.txt", import.meta.url), "utf8"),
)?.[1];
const chromiumPath = onPath("chromium");
if (!chromiumPath) {
  console.log("skipped: no chromium on PATH");
  process.exit(SKIP);
}
const { chromium } = await import("playwright-core");

const home = tempDir("vorlo-e2e-");
const app = start(exe, ["--test-shell", "0"], { XDG_DATA_HOME: home.dir });
let browser;
let failed = false;
try {
  const url = await firstLine(app.child, 60_000);
  check(/^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+$/.test(url), `unexpected URL line: ${url}`);
  const base = new URL(url);
  const token = base.searchParams.get("token");
  const origin = base.origin;

  const bridge = await fetch(`${origin}/shell.js?token=${token}`);
  check(bridge.ok, `shell.js: HTTP ${bridge.status}`);

  browser = await chromium.launch({
    executablePath: chromiumPath,
    args: process.getuid?.() === 0 ? ["--no-sandbox"] : [],
  });
  const page = await browser.newPage({ viewport: { width: 1618, height: 874 } });
  const blocked = [];
  page.on("console", (m) => {
    if (/Content Security Policy/i.test(m.text())) blocked.push(m.text());
  });
  page.on("pageerror", (e) => blocked.push(String(e)));
  await page.addInitScript({ content: await bridge.text() });

  const response = await page.goto(`${origin}/`, { waitUntil: "load" });
  const csp = response.headers()["content-security-policy"] ?? "";
  const scriptSrc = csp.split("; ").find((d) => d.startsWith("script-src ")) ?? "";
  check(scriptSrc.startsWith("script-src 'self' 'sha256-"), `no script hashes in the policy: ${csp}`);
  // The inline theme script ran (its hash matched) and the module mounted.
  await page.waitForFunction(() => document.documentElement.hasAttribute("data-theme"), null, { timeout: 15_000 });
  await page.waitForFunction(() => document.getElementById("root")?.childElementCount > 0, null, { timeout: 15_000 });

  const version = await page.evaluate(() => window.__VORLO_SHELL__.invoke("app_version", {}));
  check(version === cmakeVersion, `app_version answered ${JSON.stringify(version)}, not ${cmakeVersion}`);
  const unknown = await page.evaluate(() =>
    window.__VORLO_SHELL__.invoke("no_such_command", {}).then(
      () => "resolved",
      (e) => e,
    ),
  );
  check(unknown === "Command no_such_command not found", `unknown command gave ${JSON.stringify(unknown)}`);
  const badArgs = await page.evaluate(() =>
    window.__VORLO_SHELL__.invoke("app_tray_labels", { open: "Open" }).then(
      () => "resolved",
      (e) => e,
    ),
  );
  check(
    badArgs ===
      "invalid args `quit` for command `app_tray_labels`: command app_tray_labels missing required key quit",
    `missing argument gave ${JSON.stringify(badArgs)}`,
  );

  // What the page boots with: the build's facts (no webview engine in the
  // test shell) and the terms, first not accepted, then accepted.
  const info = await page.evaluate(() => window.__VORLO_SHELL__.invoke("app_info", {}));
  check(info.os === "linux" && info.webview === null && info.version === "0.4.0", `app_info answered ${JSON.stringify(info)}`);
  const terms = await page.evaluate(() => window.__VORLO_SHELL__.invoke("terms_status", {}));
  check(terms.accepted === false && terms.acceptedVersion === null, `terms_status answered ${JSON.stringify(terms)}`);
  const accepted = await page.evaluate(() => window.__VORLO_SHELL__.invoke("terms_accept", {}));
  check(accepted.accepted === true && accepted.acceptedVersion === "0.4.0", `terms_accept answered ${JSON.stringify(accepted)}`);
  // The test shell names what it would open instead of starting a program.
  await page.evaluate(() => window.__VORLO_SHELL__.invoke("open_help_link", { link: "terms" }));
  for (let i = 0; i < 750 && !/^open: \S+\/terms$/m.test(app.stderr()); i++) await new Promise((r) => setTimeout(r, 40));
  check(/^open: \S+\/terms$/m.test(app.stderr()), `open_help_link was not logged: ${app.stderr()}`);

  // Closing the window hides it to the tray and tells the page once.
  await page.evaluate(async () => {
    window.__events = [];
    await window.__VORLO_SHELL__.listen("app://close-to-tray", (p) => window.__events.push(p));
  });
  const close = await fetch(`${origin}/window/close`, { method: "POST", headers: { "x-vorlo-token": token } });
  check((await close.text()) === "hidden", "the close was not turned into hiding");
  await page.waitForFunction(() => window.__events.length === 1, null, { timeout: 10_000 });
  check((await page.evaluate(() => window.__events[0])) === null, "close-to-tray payload is not null");

  mkdirSync(outDir, { recursive: true });
  await page.screenshot({ path: join(outDir, "test-shell.png") });
  check(blocked.length === 0, `the page reported: ${blocked.join(" | ")}`);

  // Quitting with no bots running exits at once with code 0.
  await page.evaluate(() => window.__VORLO_SHELL__.invoke("app_quit", {}).catch(() => null));
  const code = await withTimeout(app.exited, 30_000, "exit after app_quit");
  check(code === 0, `exit code ${code}; stderr: ${app.stderr()}`);
  console.log("test shell: page loaded, command and event round-tripped, quit exited 0");
} catch (e) {
  failed = true;
  console.error(e.message ?? e);
  console.error(app.stderr());
} finally {
  await browser?.close();
  if (app.child.exitCode === null) app.child.kill("SIGKILL");
  home.remove();
}
process.exit(failed ? 1 : 0);
