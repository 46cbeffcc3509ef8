// The data table's folding with real layout: the page's own table served by
// the page's development server on 127.0.0.1, in headless Chromium at 600,
// 900 and 1400 px.
//   node table.e2e.mjs <web-folder>
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { SKIP, check, onPath } from "./lib.mjs";

const [webDir] = process.argv.slice(2);
const chromiumPath = onPath("chromium");
if (!chromiumPath) {
  console.log("skipped: needs chromium on PATH");
  process.exit(SKIP);
}
const { chromium } = await import("playwright-core");
const { createServer } = await import(pathToFileURL(join(webDir, "node_modules", "vite", "dist", "node", "index.js")).href);

const server = await createServer({
  root: webDir,
  configFile: join(webDir, "vite.config.ts"),
  logLevel: "error",
  server: { host: "127.0.0.1", port: 0, strictPort: false, hmr: false },
});
let browser;
let failed = false;
try {
  await server.listen();
  const { port } = server.httpServer.address();
  browser = await chromium.launch({ executablePath: chromiumPath, args: process.getuid?.() === 0 ? ["--no-sandbox"] : [] });
  const page = await browser.newPage({ viewport: { width: 1400, height: 700 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`http://127.0.0.1:${port}/tests/harness/table.html`, { waitUntil: "load" });
  await page.getByRole("table", { name: "Folding" }).waitFor({ timeout: 30_000 });

  const shown = () => page.$$eval("thead th[data-col]", (ths) => ths.map((th) => th.dataset.col).join(""));
  const details = () => page.locator("thead th.oe-table__details").count();
  // Each cell is 170 px wide: at 900 px the priority-3 column and then the
  // rightmost priority-2 column fold; at 600 px only priority 1 is shown and
  // its rightmost column folds too.
  for (const [width, want, detailColumn] of [
    [1400, "abcdef", 0],
    [900, "abce", 1],
    [600, "ab", 1],
    [1400, "abcdef", 0],
  ]) {
    await page.setViewportSize({ width, height: 700 });
    await page.waitForFunction((w) => [...document.querySelectorAll("thead th[data-col]")].map((th) => th.dataset.col).join("") === w, want, { timeout: 30_000 }).catch(() => {});
    check((await shown()) === want, `at ${width} px the columns are ${await shown()}, not ${want}`);
    check((await details()) === detailColumn, `at ${width} px the details column is ${detailColumn ? "missing" : "shown"}`);
    const fits = await page.$eval(".oe-table", (el) => el.scrollWidth <= el.clientWidth + 1);
    check(fits, `at ${width} px the table is wider than its box`);
  }

  // A row's details list what is hidden, in column order.
  await page.setViewportSize({ width: 600, height: 700 });
  await page.waitForFunction(() => document.querySelectorAll("thead th[data-col]").length === 2, null, { timeout: 30_000 });
  const toggle = page.getByRole("button", { name: "Show details" }).first();
  await toggle.click();
  const listed = await page.$$eval(".oe-table__detaillist dt", (dts) => dts.map((dt) => dt.textContent).join(""));
  check(listed === "CDEF", `the details list ${listed}`);
  check((await page.getByRole("button", { name: "Hide details" }).count()) === 1, "the open row's button does not offer to hide");
  check(errors.length === 0, `the page reported: ${errors.join(" | ")}`);
  console.log("table: columns by width level and folding at 600 and 900 px, row details");
} catch (e) {
  failed = true;
  console.error(e.message ?? e);
} finally {
  await browser?.close();
  await server.close();
}
process.exit(failed ? 1 : 0);
