// A DCA bot made by clicks in headless Chromium against the real back end and
// the fake Binance: the new-bot chooser leads to the empty DCA form, the bot
// is created from the form's defaults and started on paper, and its page
// shows it running with its settings on the Settings tab.
//   node strategy.e2e.mjs <vorlo-bot> <vorlo_fake_service> <output-dir>
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { check, tempDir, withTimeout } from "./lib.mjs";
import { browserTools, deskShell, envOf, go, openPage, readyDesk, show, startFakes, until } from "./desk.mjs";

const [exe, fakeExe, outDir] = process.argv.slice(2);
const tools = browserTools();
const home = tempDir("vorlo-e2e-strategy-");
let fake;
let app;
let browser;
let page;
let failed = false;

const main = () => page.locator("main");
const sees = (text) => main().getByText(text, { exact: false }).first().waitFor({ timeout: 30_000 });
const button = (name) => page.getByRole("button", { name, exact: true }).first();

try {
  mkdirSync(outDir, { recursive: true });
  fake = await startFakes(fakeExe);
  app = await deskShell(tools, exe, envOf(home.dir, fake));
  await readyDesk(app);
  ({ browser, page } = await openPage(tools, app));

  // New bot → the DCA card's blank form.
  await go(page, "#/bots/new", "New bot");
  await main().locator("section, article, div").filter({ hasText: "DCA" }).getByRole("button", { name: "Blank", exact: true }).first().click();
  await page.locator("#oe-page-title", { hasText: "New DCA bot" }).waitFor({ timeout: 20_000 });
  await sees("Minimum");
  const start = button("Create and start");
  await until(async () => (await start.isEnabled()) || null, 30_000, "Create and start enabled");
  await page.screenshot({ path: join(outDir, "page-dca-new.png"), fullPage: true });
  const name = await main().getByLabel("Name", { exact: true }).inputValue();
  check(/^DCA BTCUSDT #1$/.test(name), `default name: ${name}`);

  await start.click();
  await until(async () => (/#\/bots\/sb_[a-z0-9]{12}/.test(page.url()) ? true : null), 30_000, "the new bot's page");
  const id = /#\/bots\/(sb_[a-z0-9]{12})/.exec(page.url())[1];
  await page.locator("#oe-page-title", { hasText: name }).waitFor({ timeout: 20_000 });
  const r = await until(async () => {
    const l = await app.invoke("strategy_list");
    const bot = l.ok ? l.value.find((b) => b.id === id) : null;
    return bot && bot.acceptingNewCycles ? l : null;
  }, 30_000, "the bot running");
  check(r.value.length === 1, `one bot: ${show(r)}`);
  check(!page.url().includes("err="), `started without an error: ${page.url()}`);
  await page.screenshot({ path: join(outDir, "page-dca-bot.png"), fullPage: true });

  // Its settings on the Settings tab, and Clone back to the form.
  await page.getByRole("tab", { name: "Settings" }).click();
  await main().getByRole("button", { name: "Save changes" }).waitFor({ timeout: 20_000 });
  await page.screenshot({ path: join(outDir, "page-dca-settings.png"), fullPage: true });
  await button("Clone").click();
  await page.locator("#oe-page-title", { hasText: "New DCA bot" }).waitFor({ timeout: 20_000 });
  await until(async () => ((await main().getByLabel("Name", { exact: true }).inputValue()) === `${name} copy` ? true : null), 20_000, "the copy's name");
  check(page.errors.length === 0, `page errors: ${show(page.errors)}`);
  console.log("strategy: a DCA bot created from the form's defaults, started on paper, its settings shown and cloned by clicks");
} catch (e) {
  failed = true;
  console.error(e.stack ?? e);
  await page?.screenshot({ path: join(outDir, "page-strategy-failed.png"), fullPage: true }).catch(() => null);
  if (app) console.error(app.stderr?.() ?? "");
} finally {
  await browser?.close().catch(() => null);
  if (app) {
    await app.invoke("app_quit").catch(() => null);
    await withTimeout(app.exited ?? Promise.resolve(), 30_000, "exit").catch(() => null);
    app.kill();
  }
  fake?.stop();
  home.remove();
}
process.exit(failed ? 1 : 0);
