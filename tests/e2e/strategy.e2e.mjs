// The strategy pages walked by clicks in headless Chromium against the real
// back end and the fake Binance: Presets from the sidebar, a preset's page,
// its backtest, the DCA bots list, a DCA bot made from the blank form and
// started on paper, its page with its settings and Clone, the list again, and
// a preset's quick start. With an X helper and xvfb-run, the real window then
// opens on the same data and each page is reached by clicks at the places
// Chromium measured: one screenshot of each in the output folder.
//   node strategy.e2e.mjs <vorlo-bot> <vorlo_fake_service> <output-dir> [<vorlo_x11_send>]
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { check, findFile, onPath, quitShell, tempDir, withTimeout } from "./lib.mjs";
import { centre, clickTo, differs, startWindow } from "./xwindow.mjs";
import { VAULT_PASSWORD, browserTools, deskShell, endWalk, envOf, openPage, readyDesk, show, startFakes, until } from "./desk.mjs";

const [exe, fakeExe, outDir, xsend] = process.argv.slice(2);
const tools = browserTools();
const home = tempDir("vorlo-e2e-strategy-");
let fake;
let app;
let browser;
let page;
let failed = false;
const began = Date.now();

const main = () => page.locator("main");
const title = (text) => page.locator("#oe-page-title", { hasText: text }).waitFor({ timeout: 30_000 });
const sees = (text) => main().getByText(text, { exact: false }).first().waitFor({ timeout: 30_000 });
const button = (name) => page.getByRole("button", { name, exact: true }).first();
const nav = (id) => page.locator(`[data-nav-entry="${id}"]`).first();
const shot = (name) => page.screenshot({ path: join(outDir, `page-${name}.png`), fullPage: true });

try {
  mkdirSync(outDir, { recursive: true });
  fake = await startFakes(fakeExe);
  const env = envOf(home.dir, fake);
  app = await deskShell(tools, exe, env);
  await readyDesk(app);
  let r = await app.invoke("risk_set_balance", { balance: 50000 });
  check(r.ok, `balance: ${show(r)}`);
  ({ browser, page } = await openPage(tools, app));

  // Presets from the sidebar, then one preset's page.
  await nav("presets").click();
  await title("Presets");
  await sees("Recommended:");
  await shot("presets");
  const presetLink = main().getByRole("link", { name: "DCA Long Classic", exact: true }).first();
  await presetLink.click();
  await title("DCA Long Classic");
  await sees("Minimum budget");
  await shot("preset");

  // Its backtest: the form starts from the preset; a run either opens its
  // report or says why it could not run.
  await button("Backtest").click();
  await title("Backtest");
  await page.getByLabel("Name", { exact: true }).waitFor({ timeout: 30_000 });
  const run = button("Run backtest");
  await until(async () => (await run.isEnabled()) || null, 30_000, "Run backtest enabled");
  await run.click();
  const outcome = await until(
    async () => {
      if (/#\/backtest\/[^?]+$/.test(page.url())) return "report";
      // Its error, or history the service does not serve; the empty runs
      // list shows from the start and is no outcome.
      const alert = main().locator('[role="alert"]').or(main().locator(".oe-empty", { hasText: "History source not available yet" })).first();
      return (await alert.count()) > 0 && (await alert.isVisible()) ? (await alert.textContent()).trim() || null : null;
    },
    60_000,
    "the backtest's outcome",
  );
  await shot("backtest");

  // The DCA list from the sidebar: empty, with New DCA bot.
  await nav("dcaBots").click();
  await title("DCA bots");
  await sees("No DCA bots yet");
  await shot("dca-list-empty");
  await button("New DCA bot").click();
  await title("New DCA bot");
  await sees("Minimum");
  const start = button("Create and start");
  await until(async () => (await start.isEnabled()) || null, 30_000, "Create and start enabled");
  await shot("dca-new");
  const name = await main().getByLabel("Name", { exact: true }).inputValue();
  check(/^DCA BTCUSDT #1$/.test(name), `default name: ${name}`);
  await start.click();
  await until(async () => (/#\/bots\/sb_[a-z0-9]{12}/.test(page.url()) ? true : null), 30_000, "the new bot's page");
  const id = /#\/bots\/(sb_[a-z0-9]{12})/.exec(page.url())[1];
  await title(name);
  r = await until(async () => {
    const l = await app.invoke("strategy_list");
    const bot = l.ok ? l.value.find((b) => b.id === id) : null;
    return bot && bot.acceptingNewCycles ? l : null;
  }, 30_000, "the bot running");
  check(r.value.length === 1, `one bot: ${show(r)}`);
  check(!page.url().includes("err="), `started without an error: ${page.url()}`);
  await shot("dca-bot");

  // Its settings on the Settings tab, and Clone back to the form.
  await page.getByRole("tab", { name: "Settings" }).click();
  await main().getByRole("button", { name: "Save changes" }).waitFor({ timeout: 20_000 });
  await shot("dca-settings");
  await button("Clone").click();
  await title("New DCA bot");
  await until(async () => ((await main().getByLabel("Name", { exact: true }).inputValue()) === `${name} copy` ? true : null), 20_000, "the copy's name");

  // The list again, with the running bot in the strategy table.
  await nav("dcaBots").click();
  await title("DCA bots");
  await main().getByRole("link", { name, exact: true }).first().waitFor({ timeout: 20_000 });
  await shot("dca-list");

  // Stopped from its row: no new cycles, and an open cycle closed at market,
  // so the preset's bot below may trade the same pair.
  const row = main().getByRole("row").filter({ hasText: name }).first();
  await row.getByRole("button", { name: "Pause new entries" }).click();
  await until(async () => {
    const l = await app.invoke("strategy_list");
    const bot = l.ok ? l.value.find((b) => b.id === id) : null;
    return bot && !bot.acceptingNewCycles ? bot : null;
  }, 30_000, "the bot paused");
  const closeCycle = row.getByRole("button", { name: "Stop and close position" });
  if ((await closeCycle.count()) > 0) {
    await closeCycle.click();
    const dialog = page.getByRole("alertdialog").or(page.getByRole("dialog")).first();
    await dialog.waitFor({ timeout: 10_000 });
    await dialog.getByRole("button", { name: /close/i }).last().click();
  }
  await until(async () => {
    const l = await app.invoke("strategy_list");
    const bot = l.ok ? l.value.find((b) => b.id === id) : null;
    return bot && !bot.acceptingNewCycles && !bot.openCycle ? bot : null;
  }, 30_000, "the bot stopped with no open cycle");
  await shot("dca-list-stopped");

  // A preset's quick start from the list: a second paper bot, running.
  await nav("presets").click();
  await title("Presets");
  await button("Use DCA Long Classic").click();
  await sees("created on paper");
  r = await until(async () => {
    const l = await app.invoke("strategy_list");
    return l.ok && l.value.length === 2 && l.value.some((b) => b.presetId === "dca_long_classic" && b.acceptingNewCycles) ? l : null;
  }, 30_000, "the preset's bot running");
  await shot("presets-started");

  // A changed grid form asks before it is left, and Discard changes lands on
  // the page asked for in the same page: nothing saved, no form sent by the
  // browser (an address with a query is a page loaded again).
  await page.evaluate(() => ((window.__sameLoad = true), (location.hash = "#/bots/grid/new")));
  const createGrid = button("Create bot");
  await until(async () => (await createGrid.isEnabled()) || null, 30_000, "Create bot enabled");
  await main().getByLabel("Name", { exact: true }).fill("Left unsaved");
  await nav("dashboard").click();
  const leaveDialog = page.getByRole("alertdialog");
  await leaveDialog.waitFor({ timeout: 10_000 });
  await shot("grid-leave");
  await leaveDialog.getByRole("button", { name: "Discard changes", exact: true }).click();
  await title("Dashboard");
  const left = await page.evaluate(() => ({ search: location.search, hash: location.hash, same: window.__sameLoad === true }));
  check(left.search === "" && left.hash === "#/dashboard" && left.same, `Discard changes left for the dashboard in the same page: ${show(left)}`);
  r = await app.invoke("strategy_list");
  check(r.ok && r.value.length === 2, `nothing saved on Discard changes: ${show(r)}`);

  // A grid bot from the blank form with arithmetic spacing, created stopped:
  // the form shows and sends the back end's word for the choice.
  await page.evaluate(() => (location.hash = "#/bots/grid/new"));
  await until(async () => (await createGrid.isEnabled()) || null, 30_000, "Create bot enabled");
  const spacing = main().getByRole("radiogroup", { name: "Spacing" });
  const arithmetic = spacing.getByRole("radio", { name: "Arithmetic", exact: true });
  await arithmetic.click();
  await until(async () => ((await arithmetic.getAttribute("aria-checked")) === "true" && (await createGrid.isEnabled())) || null, 30_000, "arithmetic spacing chosen");
  await shot("grid-new");
  await createGrid.click();
  await until(async () => (/#\/bots\/sb_[a-z0-9]{12}/.test(page.url()) ? true : null), 30_000, "the grid bot's page");
  const gridId = /#\/bots\/(sb_[a-z0-9]{12})/.exec(page.url())[1];
  const grid = await app.invoke("strategy_detail", { id: gridId });
  check(grid.ok && grid.value.config.params.kind === "grid" && grid.value.config.params.spacing === "arith", `the grid bot's spacing: ${show(grid)}`);
  check(page.errors.length === 0, `page errors: ${show(page.errors)}`);

  // Where the real window will be clicked.
  await nav("dashboard").click();
  await title("Dashboard");
  const at = {};
  for (const entry of ["presets", "backtest", "dcaBots", "gridBots"]) at[entry] = centre(await nav(entry).boundingBox());
  await nav("presets").click();
  await title("Presets");
  // The row opens its preset. Its name cell is the one that never folds into the
  // row's details, whatever the studies make the other columns need.
  const presetLinkName = page.getByRole("link", { name: "DCA Long Classic", exact: true });
  const presetRow = main().getByRole("row").filter({ has: presetLinkName }).first();
  at.preset = centre(await presetRow.getByRole("cell").filter({ has: presetLinkName }).first().boundingBox());
  await presetLink.click();
  await title("DCA Long Classic");
  at.presetBacktest = centre(await button("Backtest").boundingBox());
  // Whether quitting asks first while these bots exist, and where its Quit button is.
  const asked = await fetch(`${app.url.origin}/menu?id=app-quit`, { method: "POST", headers: { "x-vorlo-token": app.token } });
  check(asked.ok, `tray quit: ${asked.status}`);
  const quitDialog = page.getByRole("alertdialog", { name: "Quit vorlo bot?" }).or(page.getByRole("dialog", { name: "Quit vorlo bot?" })).first();
  const confirmsQuit = await quitDialog.waitFor({ timeout: 5_000 }).then(() => true, () => false);
  if (confirmsQuit) {
    at.quit = centre(await quitDialog.getByRole("button", { name: "Quit", exact: true }).boundingBox());
    await quitDialog.getByRole("button", { name: "Keep running" }).click();
    await quitDialog.waitFor({ state: "hidden", timeout: 10_000 });
  }
  await browser.close();
  browser = null;
  await quitShell(app);
  app = null;

  // A restart on risk settings that do not read: the running preset bot is
  // not resumed, and its page says why, where to mend it and that it waits
  // for Start, in each language and at the smallest window; saved settings
  // and Start run it again.
  const presetBot = r.value.find((b) => b.presetId === "dca_long_classic");
  writeFileSync(join(dirname(findFile(env.HOME, "fenu.db")), "config.json"), "{ not json\n");
  app = await deskShell(tools, exe, env);
  r = await app.invoke("vault_unlock", { password: VAULT_PASSWORD });
  check(r.ok, `unlock after the restart: ${show(r)}`);
  r = await app.invoke("strategy_list");
  const refused = r.ok ? r.value.find((b) => b.id === presetBot.id) : null;
  check(refused?.runState === "stopped" && refused.lastNote?.key === "resumeRefused" && refused.lastNote.detail === "riskConfigUnreadable", `not resumed: ${show(refused ?? r)}`);
  ({ browser, page } = await openPage(tools, app));
  const REFUSED = { en: "was not resumed at start", de: "wurde beim Start nicht fortgesetzt", tr: "açılışta sürdürülmedi" };
  for (const size of [{ width: 1618, height: 874 }, { width: 1024, height: 700 }]) {
    await page.setViewportSize(size);
    for (const lang of ["en", "de", "tr"]) {
      await page.evaluate((l) => localStorage.setItem("ovald-fenu-lang", l), lang);
      await page.evaluate((h) => (location.hash = h), `#/bots/${presetBot.id}`);
      await page.reload({ waitUntil: "load" });
      const banner = main().locator(".oe-banner", { hasText: REFUSED[lang] }).first();
      await banner.waitFor({ timeout: 30_000 });
      const text = (await banner.textContent()) ?? "";
      check(!text.includes("riskConfigUnreadable") && !text.includes("{{"), `${lang}: the banner shows a raw code: ${text}`);
      const box = await banner.boundingBox();
      check(box && box.x >= 0 && box.x + box.width <= size.width, `${lang} at ${size.width}: the banner is cut off: ${show(box)}`);
      const fix = banner.getByRole("link").first();
      check(await fix.isVisible(), `${lang}: no link to the risk settings`);
      const fixBox = await fix.boundingBox();
      check(fixBox && fixBox.x + fixBox.width <= box.x + box.width + 1, `${lang} at ${size.width}: the link is cut off`);
      await shot(`dca-resume-refused-${lang}-${size.width}`);
    }
  }
  await page.evaluate(() => localStorage.setItem("ovald-fenu-lang", "en"));
  r = await app.invoke("risk_set_balance", { balance: 50000 });
  check(r.ok && !("configUnreadable" in r.value), `risk settings saved: ${show(r)}`);
  r = await app.invoke("strategy_start", { id: presetBot.id });
  check(r.ok && r.value.runState !== "stopped", `started again: ${show(r)}`);
  check(page.errors.length === 0, `page errors: ${show(page.errors)}`);
  await browser.close();
  browser = null;
  await quitShell(app);
  app = null;

  const xvfbRun = onPath("xvfb-run");
  let windowNote = "no real window (no X helper or xvfb-run)";
  if (xsend && xvfbRun) {
    app = await startWindow({ dbusRun: tools.dbusRun, xvfbRun, xsend, exe, env, fbdir: join(home.dir, "fb"), outDir });
    const w = app;
    const unlock = await w.settled(() => true, "the vault unlock screen", 90_000);
    w.keep("strategy-unlock", unlock);
    await w.user("type", VAULT_PASSWORD);
    await w.user("enter");
    let shown = await w.settled(differs(unlock), "the dashboard");
    w.keep("strategy-dashboard", shown);
    const visit = async (name, point, what) => {
      shown = await clickTo(w, point, shown, what);
      w.keep(name, shown);
    };
    await visit("presets", at.presets, "the presets list");
    await visit("preset", at.preset, "the preset's page");
    await visit("backtest", at.presetBacktest, "the preset's backtest");
    await visit("dca-list", at.dcaBots, "the DCA bots list");
    await visit("grid-list", at.gridBots, "the grid bots list");
    await visit("backtest-blank", at.backtest, "the backtest page");
    await w.user("ctrl-q");
    if (at.quit) {
      shown = await w.settled(differs(shown), "the quit confirmation");
      w.keep("strategy-quit", shown);
      await w.user("click", at.quit.x, at.quit.y);
    }
    const wcode = await withTimeout(w.exited, 30_000, "the real window's exit");
    check(wcode === 0, `the real window exited with ${wcode}: ${w.stderr()}`);
    app = null;
    windowNote = "the real window showed each page";
  }
  console.log(
    `strategy: presets, a preset and its backtest (${outcome === "report" ? "its report opened" : `refused: ${outcome}`}), the DCA list, a DCA bot created and started on paper, its settings and clone, a preset's quick start, its page after a restart that did not resume it; ${windowNote} (${Math.round((Date.now() - began) / 1000)} s)`,
  );
} catch (e) {
  failed = true;
  console.error(e.stack ?? e);
  await page?.screenshot({ path: join(outDir, "page-strategy-failed.png"), fullPage: true }).catch(() => null);
  if (app) console.error(app.stderr?.() ?? "");
} finally {
  await endWalk({ browser, app, fake, home });
}
process.exit(failed ? 1 : 0);
