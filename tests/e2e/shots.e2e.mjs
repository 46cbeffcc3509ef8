// The screenshots of the FAQ, made by walking the real back end and the fakes
// in headless Chromium: a DCA bot from a preset, a grid bot from its form, a
// backtest, then every page of the FAQ's tour in English and in Turkish, each
// saved as WebP under <output-dir>/<lang>/<shot>.webp (scripts/docs-shots writes
// them into the page's sources).
//   node shots.e2e.mjs <vorlo-bot> <vorlo_fake_service> <output-dir>
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { SKIP, check, onPath, tempDir, withTimeout } from "./lib.mjs";
import { browserTools, deskShell, envOf, openPage, readyDesk, show, startFakes, until } from "./desk.mjs";

const [exe, fakeExe, outDir] = process.argv.slice(2);
const DASHBOARD = { en: "Dashboard", tr: "Pano" };
const tools = browserTools();
const cwebp = onPath("cwebp");
if (!cwebp) {
  console.log("skipped: needs cwebp (Debian's webp) on PATH");
  process.exit(SKIP);
}
const home = tempDir("vorlo-e2e-shots-");
let fake;
let app;
let browser;
let page;
let failed = false;

const main = () => page.locator("main");
const title = () => page.locator("#oe-page-title").first().waitFor({ timeout: 30_000 });
const button = (name) => page.getByRole("button", { name, exact: true }).first();
const nav = (id) => page.locator(`[data-nav-entry="${id}"]`).first();

async function enabled(locator, what) {
  await until(async () => (await locator.isEnabled().catch(() => false)) || null, 30_000, what);
}

// The page at a hash, settled: its title drawn, the network quiet, the
// entrance motion over.
async function visit(hash) {
  const before = await page.locator("#oe-page-title").first().textContent().catch(() => null);
  await page.evaluate((h) => (location.hash = h), hash);
  await title();
  // The new page's title, or the same one when two shots share it.
  await until(async () => (await page.locator("#oe-page-title").first().textContent().catch(() => null)) !== before || null, 3_000, "the page change").catch(() => {});
  await page.waitForLoadState("networkidle").catch(() => {});
  await page.waitForTimeout(900);
}

async function save(lang, name) {
  const dir = join(outDir, lang);
  mkdirSync(dir, { recursive: true });
  const png = join(home.dir, `${lang}-${name}.png`);
  await page.screenshot({ path: png });
  execFileSync(cwebp, ["-quiet", "-q", "78", "-m", "6", png, "-o", join(dir, `${name}.webp`)]);
}

try {
  rmSync(outDir, { recursive: true, force: true });
  mkdirSync(outDir, { recursive: true });
  // Hourly history of BTCUSDT, so the preset's backtest has a report.
  fake = await startFakes(fakeExe, ["--history", "BTCUSDT:65000"]);
  app = await deskShell(tools, exe, envOf(home.dir, fake));
  await readyDesk(app);
  let r = await app.invoke("risk_set_balance", { balance: 50000 });
  check(r.ok, `balance: ${show(r)}`);
  ({ browser, page } = await openPage(tools, app));

  // A DCA bot from the recommended preset.
  await nav("presets").click();
  await title();
  await button("Use DCA Long Classic").click();
  const dca = await until(async () => {
    const l = await app.invoke("strategy_list");
    return l.ok ? l.value.find((b) => b.presetId === "dca_long_classic") ?? null : null;
  }, 30_000, "the preset's bot");

  // A grid bot from its form's defaults.
  await visit("#/bots/grid/new");
  const create = button("Create and start");
  let grid = null;
  if (await create.isVisible().catch(() => false)) {
    await enabled(create, "Create and start of the grid form");
    await create.click();
    grid = await until(async () => {
      const l = await app.invoke("strategy_list");
      return l.ok ? l.value.find((b) => b.id !== dca.id) ?? null : null;
    }, 30_000, "the grid bot");
  }

  // A backtest of the preset: its report when the run succeeds.
  await visit("#/presets/dca_long_classic");
  await page.locator("#oe-page-title", { hasText: "DCA Long Classic" }).waitFor({ timeout: 30_000 });
  await button("Backtest").click();
  await title();
  const run = button("Run backtest");
  await enabled(run, "Run backtest");
  await run.click();
  const report = await until(
    async () => {
      const m = /#\/backtest\/([^?]+)$/.exec(page.url());
      if (m) return m[1];
      // Its error, or history the service does not serve; the empty runs
      // list shows from the start and is no outcome.
      const alert = main().locator('[role="alert"]').or(main().locator(".oe-empty", { hasText: "History source not available yet" })).first();
      return (await alert.count()) > 0 && (await alert.isVisible()) ? "none" : null;
    },
    90_000,
    "the backtest's outcome",
  );

  const shots = [
    ["dashboard", "#/dashboard"],
    ["bots", "#/bots"],
    ["bot-new", "#/bots/new"],
    ["dca", "#/bots/dca"],
    ["dca-detail", `#/bots/${dca.id}`],
    ["dca-settings", `#/bots/${dca.id}?tab=settings`],
    ["dca-new", "#/bots/dca/new"],
    ["grid", "#/bots/grid"],
    ...(grid ? [["grid-detail", `#/bots/${grid.id}`]] : []),
    ["presets", "#/presets"],
    ["preset", "#/presets/dca_long_classic"],
    ["backtest", "#/backtest"],
    ...(report !== "none" ? [["backtest-report", `#/backtest/${report}`]] : []),
    ["guide", "#/guide"],
    ["positions", "#/positions"],
    ["positions-exchange", "#/positions?tab=exchange"],
    ["history", "#/history"],
    ["risk", "#/risk"],
    ["settings-page", "#/settings"],
    ["accounts", "#/accounts"],
    ["settings-devices", "#/settings?tab=devices"],
    ["settings-about", "#/settings?tab=about"],
    ["account", "#/account"],
  ];
  for (const lang of ["en", "tr"]) {
    await page.evaluate((l) => localStorage.setItem("ovald-fenu-lang", l), lang);
    await page.evaluate(() => (location.hash = "#/dashboard"));
    await page.reload({ waitUntil: "load" });
    await page.locator("#oe-page-title", { hasText: DASHBOARD[lang] }).waitFor({ timeout: 30_000 });
    for (const [name, hash] of shots) {
      await visit(hash);
      await save(lang, name);
    }
  }
  const made = shots.length;
  check(page.errors.length === 0, `page errors: ${show(page.errors)}`);
  console.log(`made ${made} screenshots in each of en and tr${grid ? "" : " (no grid bot)"}${report !== "none" ? "" : " (no backtest report)"}`);
} catch (e) {
  failed = true;
  console.error(e?.stack ?? String(e));
} finally {
  await browser?.close().catch(() => {});
  if (app) {
    await app.invoke("app_quit").catch(() => null);
    await withTimeout(app.exited, 30_000, "exit").catch(() => {});
    app.kill();
  }
  fake?.stop();
  home.remove?.();
}
process.exit(failed ? 1 : 0);
