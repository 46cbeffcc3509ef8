// A new user's walk, by clicks only, in headless Chromium against the real
// back end and the local fakes, through the Telegram panel (an own bot
// linked through the fake Bot API and a test message sent), the Devices tab
// (the QR code read off the page and the fake desk paired with it), the
// Backup tab (a backup taken, the bot settings exported and imported back),
// the Assistant (a question answered by the fake model gateway), the Guide
// opened at a section from the presets page, and last the About tab, where
// a signed release of the local feed is found and installed: the app takes
// its backup, swaps its installed folder and starts again, and the Backup
// tab of the new run lists both backups. With an X helper and xvfb-run, the
// real window then shows the same screens, clicked at the places Chromium
// measured, pairs the fake desk from the QR code on the virtual screen, and
// keeps one screenshot of each in the output folder.
//   node last_pages.e2e.mjs <vorlo-bot> <vorlo_fake_service> <output-dir> [<vorlo_x11_send>]
import { execFile } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, linkSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { SKIP, check, onPath, qrText, quitShell, tempDir, withTimeout } from "./lib.mjs";
import { centre, differs, startWindow, unlockedVisits } from "./xwindow.mjs";
import { xwdPixels } from "./xwd.mjs";
import { VAULT_PASSWORD, browserTools, deskShell, endWalk, envOf, openPage, pngPixels, readyDesk, show, startFakes, until } from "./desk.mjs";

const [exe, fakeExe, outDir, xsend] = process.argv.slice(2);
const tools = browserTools();
const minisign = onPath("minisign");
const tar = onPath("tar");
if (!minisign || !tar) {
  console.log("skipped: needs minisign and tar on PATH to sign a release");
  process.exit(SKIP);
}
const run = promisify(execFile);
const home = tempDir("vorlo-e2e-last-");
const BOT_TOKEN = "123456:AAE-last_pages_bot_0123456789abcdefgh";
const OPENROUTER_KEY = "sk-or-v1-e2e-last-pages-0000";
const ANSWER = "Your DCA bot runs on paper and holds no open position.";
let fake;
let app;
let browser;
let page;
let failed = false;
const began = Date.now();

const main = () => page.locator("main");
const title = (text) => page.locator("#oe-page-title", { hasText: text }).waitFor({ timeout: 30_000 });
const sees = (text, ms = 30_000) => main().getByText(text, { exact: false }).first().waitFor({ timeout: ms });
const button = (name) => main().getByRole("button", { name, exact: true }).first();
const nav = (id) => page.locator(`[data-nav-entry="${id}"]`).first();
const tab = (name) => page.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: new RegExp(`^${name}`) });
const shot = (name) => page.screenshot({ path: join(outDir, `last-${name}.png`), fullPage: true });
const enabled = (b, what) => until(async () => (await b.isEnabled()) || null, 30_000, what);

// A release key, and a package whose program starts this build again: the
// key id must have all sixteen digits, the form a release key file has.
// `sign(version)` signs it as that release, with the release signing script.
async function signedRelease(dir) {
  mkdirSync(dir, { recursive: true });
  const pub = join(dir, "key.pub");
  const sec = join(dir, "key.sec");
  for (let tries = 0; tries < 64; tries += 1) {
    await run(minisign, ["-G", "-W", "-f", "-p", pub, "-s", sec]);
    const first = readFileSync(pub, "utf8").split("\n")[0];
    if (first.slice(first.lastIndexOf(" ") + 1).length === 16) break;
  }
  const tree = join(dir, "tree");
  mkdirSync(join(tree, "share"), { recursive: true });
  writeFileSync(join(tree, "vorlo-bot"), `#!/bin/sh\nexec "${resolve(exe)}" "$@"\n`);
  chmodSync(join(tree, "vorlo-bot"), 0o755);
  writeFileSync(join(tree, "share", "release.txt"), "the new release\n");
  const pkg = join(dir, "release.tar.gz");
  await run(tar, ["-czf", pkg, "-C", tree, "vorlo-bot", "share"]);
  const script = fileURLToPath(new URL("../../scripts/sign-release", import.meta.url));
  const sign = (version) => run(script, [sec, pkg, version]);
  return { key: readFileSync(pub).toString("base64"), pkg, sig: `${pkg}.minisig`, sign };
}

try {
  mkdirSync(outDir, { recursive: true });
  fake = await startFakes(fakeExe, ["--telegram", BOT_TOKEN, "--gateway", OPENROUTER_KEY, "--relay"]);
  const release = await signedRelease(join(home.dir, "release"));
  const env = { ...envOf(home.dir, fake), OVALD_FENU_UPDATE_PUBLIC_KEY: release.key };
  // The app runs from a folder of its own, which the update swaps.
  const installed = join(home.dir, "install");
  mkdirSync(installed);
  try {
    linkSync(exe, join(installed, "vorlo-bot"));
  } catch {
    copyFileSync(exe, join(installed, "vorlo-bot"));
    chmodSync(join(installed, "vorlo-bot"), 0o755);
  }
  app = await deskShell(tools, join(installed, "vorlo-bot"), env);
  await readyDesk(app);
  let r = await app.invoke("risk_set_balance", { balance: 50000 });
  check(r.ok, `balance: ${show(r)}`);
  const info = await app.invoke("app_info");
  check(info.ok && /^\d+\.\d+\.\d+/.test(info.value.version), `app info: ${show(info)}`);
  const current = info.value.version;
  const [maj, min, pat] = current.split(/[.+-]/).map(Number);
  const next = `${maj}.${min}.${pat + 1}`;
  ({ browser, page } = await openPage(tools, app));
  const at = {};

  // Telegram: an own bot, linked by "/start" and the code from a private chat.
  await nav("settings").click();
  await title("Settings");
  at.settings = centre(await nav("settings").boundingBox());
  for (const t of ["Notifications", "Devices", "Backup", "About"]) at[t] = centre(await tab(t).boundingBox());
  await tab("Notifications").click();
  const tg = main().locator(".oe-tg");
  await tg.getByRole("radio", { name: "Your own bot" }).click();
  await tg.getByLabel("Bot token").fill(BOT_TOKEN);
  await tg.getByRole("button", { name: "Save token" }).click();
  await sees("No chat linked");
  await tg.getByRole("button", { name: "Get a code" }).click();
  const codeLine = (await tg.locator(".oe-tg__codetext").textContent({ timeout: 20_000 })).trim();
  check(/^\/start \S+$/.test(codeLine), `the link line: ${codeLine}`);
  check(await tg.getByText("Send this message to @vorlo_test_bot:").isVisible(), "the bot's name is not shown");
  await fake.ask(`tg-start ${codeLine.slice(7)}`);
  await main().locator(".oe-panel", { has: page.locator(".oe-tg") }).getByText("Linked", { exact: true }).first().waitFor({ timeout: 30_000 });
  await tg.getByRole("button", { name: "Send test" }).click();
  await sees("Test message sent.");
  const texts = JSON.parse(await fake.ask("tg-sent"));
  check(texts.length >= 1, `nothing reached the chat: ${show(texts)}`);
  r = await app.invoke("telegram_status");
  check(r.ok && r.value.linked && r.value.mode === "own", `telegram: ${show(r)}`);
  await shot("telegram");

  // Devices: the QR code read off the page, the fake desk paired with it.
  await tab("Devices").click();
  const create = button("Create QR");
  await create.waitFor({ timeout: 20_000 });
  at.createQr = centre(await create.boundingBox());
  await create.click();
  const qr = main().getByRole("img", { name: "Pairing QR code" });
  await qr.waitFor({ timeout: 20_000 });
  at.qrBox = await qr.boundingBox();
  at.away = { x: Math.round(at.qrBox.x + at.qrBox.width / 2), y: Math.round(at.qrBox.y + at.qrBox.height + 200) };
  const payload = qrText(await pngPixels(browser, await qr.screenshot()));
  const shown = await app.invoke("link_pairing_status");
  check(shown.ok && payload && payload === shown.value.qr, `the QR code reads ${payload}, the pairing is ${show(shown)}`);
  check(payload.startsWith(`ovaldfenu://pair?relay=${fake.relay}&desk=desk-`), `payload: ${payload}`);
  await sees("seconds left");
  await shot("devices-qr");
  const status = JSON.parse(await fake.ask(`pair ${payload}`));
  check(status.msg === "status", `the desk's status: ${show(status)}`);
  await sees("code was already used", 20_000);
  await button("Create a new QR").waitFor({ timeout: 30_000 });
  await main().locator(".oe-pairing__aside").getByText("Connected").waitFor({ timeout: 20_000 });
  await shot("devices-paired");

  // A paper strategy bot from a preset, so the settings file has one.
  await nav("presets").click();
  await title("Presets");
  at.presets = centre(await nav("presets").boundingBox());
  await main().getByRole("button", { name: "Use DCA Long Classic", exact: true }).first().click();
  await sees("created on paper");
  r = await until(async () => {
    const l = await app.invoke("strategy_list");
    return l.ok && l.value.length === 1 ? l : null;
  }, 30_000, "the preset's bot");

  // The Guide, opened at its section from the presets page's link.
  const howChoose = main().getByRole("link", { name: "How to choose a template" });
  at.howChoose = centre(await howChoose.boundingBox());
  await howChoose.click();
  await title("DCA and Grid bots guide");
  check(page.url().endsWith("#/guide?s=which-bot"), `guide link: ${page.url()}`);
  const section = main().locator("#which-bot");
  await until(async () => {
    const box = await section.boundingBox();
    return box && box.y >= 0 && box.y < 260 ? box : null;
  }, 10_000, "the section at the top of the view");
  check((await section.textContent()).trim() === "Which bot for which market", `section: ${await section.textContent()}`);
  check((await page.getByRole("navigation", { name: "Contents" }).locator('[aria-current="true"]').textContent()).trim() === "Which bot for which market", "the contents do not mark the section");
  await shot("guide-section");

  // Backup: one taken by hand.
  await nav("settings").click();
  await title("Settings");
  await tab("Backup").click();
  await sees("No backups yet");
  await button("Back up now").click();
  const backups = main().getByRole("table").first();
  await backups.getByRole("row").filter({ hasText: "Manual" }).first().waitFor({ timeout: 30_000 });
  r = await app.invoke("backup_list");
  check(r.ok && r.value.length === 1 && r.value[0].name.startsWith("manual-"), `backups: ${show(r)}`);

  // The bot settings exported, then imported back through the file chooser.
  await button("Export settings").click();
  const saved = main().getByText(/^Saved to /);
  await saved.waitFor({ timeout: 20_000 });
  const file = (await saved.textContent()).replace(/^Saved to /, "").trim();
  check(/ovald-fenu-bots-\d{8}-\d{4}\.json$/.test(file) && existsSync(file), `export file: ${file}`);
  const exported = JSON.parse(readFileSync(file, "utf8"));
  check(exported.format === "ovald-fenu-bot-settings" && exported.formatVersion === 1, `export: ${show(exported).slice(0, 200)}`);
  const chooser = page.waitForEvent("filechooser");
  await button("Import settings").click();
  await (await chooser).setFiles(file);
  await sees(/^\d+ of \d+ applied$/);
  const summary = (await main().getByText(/^\d+ of \d+ applied$/).textContent()).trim();
  const [ok, total] = summary.split(" of ").map((x) => parseInt(x, 10));
  check(ok >= 1 && ok <= total, `import: ${summary}`);
  await main().getByRole("table", { name: "Import result" }).getByText("Added, stopped, Paper").first().waitFor({ timeout: 10_000 });
  r = await app.invoke("strategy_list");
  check(r.ok && r.value.length === 2 && r.value.every((b) => !b.live), `bots after the import: ${show(r)}`);
  await shot("backup");

  // The Assistant: a key, a model, a question and its answer.
  await nav("assistant").click();
  await title("Assistant");
  at.assistant = centre(await nav("assistant").boundingBox());
  await sees("Add your OpenRouter key to use the Assistant");
  await main().getByLabel("API key").fill(OPENROUTER_KEY);
  await button("Save key").click();
  await main().getByText("Saved", { exact: true }).first().waitFor({ timeout: 20_000 });
  const model = main().getByLabel("Model (with tool support)");
  await enabled(model, "the model list");
  await model.selectOption("fake/model-1");
  await sees("Sends to fake/model-1 through OpenRouter");
  await fake.ask(`reply ${ANSWER}`);
  await main().getByLabel("Message").fill("How are my bots doing?");
  await button("Send").click();
  await main().locator('.oe-assistant__entry[data-role="assistant"]').getByText(ANSWER).waitFor({ timeout: 60_000 });
  await main().locator('.oe-assistant__entry[data-role="user"]').getByText("How are my bots doing?").waitFor({ timeout: 30_000 });
  await shot("assistant");

  // About: the local feed offers a release signed as that release, which is
  // installed.
  await release.sign(next);
  await fake.ask(`release ${next} ${release.pkg} ${release.sig}`);
  await nav("settings").click();
  await title("Settings");
  await tab("About").click();
  // Every installation fact stays inside its panel, the long ones wrapped.
  const details = main().locator(".oe-panel", { hasText: "Installation details" });
  const inside = await details.evaluate((panel) => {
    const edge = panel.getBoundingClientRect().right;
    const right = (v) => {
      const text = document.createRange();
      text.selectNodeContents(v);
      return text.getBoundingClientRect().right;
    };
    return [...panel.querySelectorAll(".oe-facts__value")].filter((v) => right(v) > edge + 0.5).map((v) => v.textContent);
  });
  check(inside.length === 0, `facts past the panel's edge: ${show(inside)}`);
  const check_ = button("Check for updates");
  at.check = centre(await check_.boundingBox());
  await check_.click();
  await sees(`${next} available`);
  await sees("Faster start-up.");
  await shot("about-update");
  check(page.errors.length === 0, `page errors: ${show(page.errors)}`);
  const restarted = app.restarted();
  await main().getByRole("button", { name: "Install and restart" }).first().click();
  await withTimeout(restarted, 90_000, "the restart after the install");
  check(readFileSync(join(installed, "share", "release.txt"), "utf8") === "the new release\n", "the installed folder was not swapped");
  await page.close();
  page = null;
  // The new run: the feed offers nothing newer, so no banner moves the pages.
  await fake.ask(`release ${current} ${release.pkg} ${release.sig}`);
  ({ page } = await openPage(tools, app, {
    browser,
    ready: (p) => p.getByRole("heading", { name: "Unlock your vault" }).waitFor({ timeout: 60_000 }),
  }));
  await page.getByLabel("Vault password").fill(VAULT_PASSWORD);
  await page.getByRole("button", { name: "Unlock", exact: true }).click();
  await title("Dashboard");
  await nav("settings").click();
  await tab("Backup").click();
  await main().getByRole("row").filter({ hasText: `Before update ${current} → ${next}` }).first().waitFor({ timeout: 30_000 });
  await main().getByRole("row").filter({ hasText: "Manual" }).first().waitFor({ timeout: 30_000 });
  await shot("backup-after-update");
  check(page.errors.length === 0, `page errors after the restart: ${show(page.errors)}`);
  // Quitting asks first while bots exist: where its Quit button is.
  const asked = await fetch(`${app.url.origin}/menu?id=app-quit`, { method: "POST", headers: { "x-vorlo-token": app.token } });
  check(asked.ok, `tray quit: ${asked.status}`);
  const quitDialog = page.getByRole("alertdialog", { name: "Quit vorlo bot?" }).or(page.getByRole("dialog", { name: "Quit vorlo bot?" })).first();
  await quitDialog.waitFor({ timeout: 10_000 });
  at.quit = centre(await quitDialog.getByRole("button", { name: "Quit", exact: true }).boundingBox());
  await quitDialog.getByRole("button", { name: "Keep running" }).click();
  await quitDialog.waitFor({ state: "hidden", timeout: 10_000 });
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
    await visit("last-settings", at.settings, "the settings page");
    await visit("last-telegram", at.Notifications, "the Telegram panel");
    await visit("last-devices", at.Devices, "the devices tab");
    // The pointer then leaves the code it would cover, and the code is read
    // off the virtual screen (where the window's corner is its offset).
    await w.user("click", at.createQr.x, at.createQr.y);
    await w.user("move", at.away.x, at.away.y);
    let seen = null;
    const withQr = await w.first((f) => {
      seen = qrText(xwdPixels(f.dump, { ...at.qrBox, x: at.qrBox.x + f.seen.x, y: at.qrBox.y + f.seen.y }));
      return seen !== null;
    }, "a QR code that reads");
    w.keep("last-devices-qr", withQr);
    check(seen.startsWith(`ovaldfenu://pair?relay=${fake.relay}&desk=desk-`), `the real window's QR code reads ${seen}`);
    const paired = JSON.parse(await fake.ask(`pair ${seen}`));
    check(paired.msg === "status", `the desk's status through the real window's pairing: ${show(paired)}`);
    w.keep("last-devices-paired", await w.settled(differs(withQr), "the used pairing"));
    await visit("last-backup", at.Backup, "the backup tab");
    await visit("last-about", at.About, "the about tab");
    await visit("last-about-checked", at.check, "the update check");
    await visit("last-assistant", at.assistant, "the assistant");
    await visit("last-presets", at.presets, "the presets");
    const guide = await visit("last-guide", at.howChoose, "the guide at its section");
    await w.user("ctrl-q");
    w.keep("last-quit", await w.settled(differs(guide), "the quit confirmation"));
    await w.user("click", at.quit.x, at.quit.y);
    const wcode = await withTimeout(w.exited, 30_000, "the real window's exit");
    check(wcode === 0, `the real window exited with ${wcode}: ${w.stderr()}`);
    app = null;
    windowNote = "the real window showed each screen and paired the desk from its QR code";
  }
  console.log(
    `last pages: Telegram linked and tested, the desk paired from the QR code, a backup taken, settings exported and imported (${summary}), the assistant answered, the guide opened at its section, ${next} installed and the app restarted; ${windowNote} (${Math.round((Date.now() - began) / 1000)} s)`,
  );
} catch (e) {
  failed = true;
  console.error(e.stack ?? e);
  await page?.screenshot({ path: join(outDir, "last-failed.png"), fullPage: true }).catch(() => null);
  if (app) console.error(app.stderr?.() ?? "");
} finally {
  await endWalk({ browser, app, fake, home });
}
process.exit(failed ? 1 : 0);
