// The real window's page process ended (killed here, as a crash in the
// graphics driver ends it): the window loads the page again on the route it
// showed, in a new page process whose page reads its state anew, answers
// commands and says once that what was typed and not saved is gone. A page
// that keeps ending is not loaded in a loop: the window shows its plain
// message, whose focused "Try again" loads the page once more on that same
// route. Under Xvfb the display's GL is Mesa's software rasterizer, whose
// driver crashes WebKit's GPU painting threads: no page process runs one.
//   node page_crash.e2e.mjs <vorlo-bot> <output-dir> <vorlo_x11_send>
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { SKIP, check, onPath, running, tempDir, threadNames, withTimeout } from "./lib.mjs";
import { freePort, inspectPage, inspectorEnv } from "./inspector.mjs";
import { startWindow } from "./xwindow.mjs";

const [exe, outDir, xsend] = process.argv.slice(2);
mkdirSync(outDir, { recursive: true });
const xvfbRun = onPath("xvfb-run");
const dbusRun = onPath("dbus-run-session");
if (!xvfbRun || !dbusRun || !xsend) {
  console.log("skipped: needs xvfb-run, dbus-run-session and the X helper");
  process.exit(SKIP);
}

// The route the page is left on: its own query sits in the hash.
const ROUTE = "#/settings?tab=keys";
const GPU_PAINTER = "SkiaGPUWorker";

// Waits for `ready()` to give a value (the page's answer, a line, a pid).
async function until(ready, what, ms = 120_000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    try {
      last = await ready();
      if (last) return last;
    } catch (e) {
      last = e.message;
    }
    await sleep(250);
  }
  throw new Error(`${what}: not within ${ms / 1000} s (last: ${JSON.stringify(last)})`);
}

const home = tempDir("vorlo-page-crash-");
let app = null;
let failed = false;
try {
  const port = await freePort();
  app = await startWindow({
    dbusRun,
    xvfbRun,
    xsend,
    exe,
    env: { XDG_DATA_HOME: join(home.dir, "home"), ...inspectorEnv(port) },
    fbdir: join(home.dir, "fb"),
    outDir,
  });
  const inspector = await inspectPage(port, 90_000, { pages: app.pages });
  if (!inspector) {
    console.log("skipped: the window has no inspector (a release build)");
    process.exitCode = SKIP;
  } else {
    // An evaluation the page that went away owes fails at once; the next
    // one reaches the page in its new process.
    const page = (expression) => inspector.evaluate(expression, 20_000);
    const loaded = () => page(`document.readyState === "complete" && !!document.querySelector("#root > *")`);
    const notices = () => page(`document.querySelectorAll("[data-reloaded-notice]").length`);
    // Each page process drawn without a GPU painting thread.
    const painters = new Set();
    const noGpuPainter = (when) => {
      const pids = app.pages();
      check(pids.length > 0, `${when}: no page process`);
      for (const pid of pids) {
        const threads = threadNames(pid);
        painters.add(pid);
        check(!threads.includes(GPU_PAINTER), `${when}: the page process ${pid} runs ${threads.filter((t) => t === GPU_PAINTER).length} ${GPU_PAINTER} thread(s); stderr: ${app.stderr()}`);
      }
    };
    await until(loaded, "the page drawn");
    await app.settled(() => true, "the window drawn", 120_000);
    noGpuPainter("the first page");
    check((await notices()) === 0, "a page loaded as usual says it was loaded again");
    await page(`location.hash = ${JSON.stringify(ROUTE)}; true`);
    await until(async () => (await page("location.hash")) === ROUTE, "the keys route");
    await page(`window.__beforeTheEnd = true; true`);

    const ends = () => (app.stderr().match(/the page process crashed; loading the page again/g) ?? []).length;
    const gaveUp = () => app.stderr().includes("the page process crashed again; showing a message");
    const killed = new Set();
    const live = () => app.pages().find((p) => !killed.has(p) && running(p));
    const kill = async (what) => {
      const pid = await until(live, `the page process ${what}`);
      killed.add(pid);
      process.kill(pid, "SIGKILL");
      return pid;
    };
    // The page back on the route, in a page loaded anew that says once what
    // the reload dropped; the flag is gone from its address.
    const cameBack = async (what) => {
      await until(async () => (await loaded()) && (await page(`window.__beforeTheEnd !== true`)), `the page loaded anew ${what}`);
      const hash = await page("location.hash");
      check(hash === ROUTE, `the page came back ${what} on ${hash}, not ${ROUTE}`);
      await until(async () => (await notices()) === 1, `the word on what the reload dropped ${what}`);
      const search = await page("location.search");
      check(!search.includes("reloaded"), `the page ${what} keeps its flag in the address (${search})`);
      await page(`window.__beforeTheEnd = true; true`);
    };

    const first = await kill("before its end");
    await until(() => ends() === 1, "the window's word that it loads the page again");
    const second = await until(live, "a new page process");
    await cameBack("after its end");
    const info = await withTimeout(inspector.invoke("app_version"), 60_000, "app_version");
    check(info.ok, `the page reloaded answers no command: ${JSON.stringify(info)}`);
    const back = await app.settled(() => true, "the window drawn again");
    app.keep("page-back", back);
    noGpuPainter("the page loaded again");
    // Said once: a plain reload of that page says nothing.
    await page("location.reload(); true").catch(() => null);
    await until(async () => (await loaded()) && (await page(`window.__beforeTheEnd !== true`)), "the page after a plain reload");
    check((await notices()) === 0, "the word on what the reload dropped came again on a plain reload");
    check((await page("location.hash")) === ROUTE, "a plain reload left the route");

    // Ending again and again: at most three more ends before the message.
    let more = 0;
    while (!gaveUp() && more < 3) {
      const before = ends();
      await kill(more === 0 ? "after its reload" : "again");
      more += 1;
      await until(() => ends() > before || gaveUp(), "the window's word on the end");
    }
    check(gaveUp(), `the page was loaded again after each of ${more} ends in a row`);
    const message = await app.settled(() => true, "the window's message");
    app.keep("page-ended-message", message);
    check(!message.dump.equals(back.dump), "the window still shows its last frame of the page");

    // "Try again" has the focus: Enter loads the page once more, where it was.
    await app.user("enter");
    await until(live, "a page process after Try again");
    await cameBack("after Try again");
    noGpuPainter("the page after Try again");
    console.log(
      `page crash: the killed page process (${first}) gave way to a new one (${second}) on ${ROUTE}, ` +
        `whose page answered commands and said once what the reload dropped; after ${more} more ends in a row ` +
        `the window showed its message, and Try again loaded the page once more on ${ROUTE}; ` +
        `no ${GPU_PAINTER} thread in any of ${painters.size} page processes (${inspector.reattached()} attaches again)`,
    );
  }
} catch (e) {
  failed = true;
  console.error(e.message ?? e);
  if (app) console.error(app.stderr());
} finally {
  if (app) app.kill();
  home.remove();
}
process.exit(failed ? 1 : process.exitCode ?? 0);
