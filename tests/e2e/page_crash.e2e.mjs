// The real window's page process ended (killed here, as a crash in the
// graphics driver ends it): the window loads the page again on the route it
// showed, in a new page process whose page reads its state anew and answers
// commands. A page that keeps ending is not loaded in a loop: the window
// shows its plain message, whose focused "Try again" loads the page once more.
//   node page_crash.e2e.mjs <vorlo-bot> <output-dir> <vorlo_x11_send>
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { SKIP, check, descendantsNamed, onPath, tempDir, withTimeout } from "./lib.mjs";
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

const pageProcesses = (app) => descendantsNamed(app.child.pid, "WebKitWebProces");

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
  let inspector = await inspectPage(port, 90_000);
  if (!inspector) {
    console.log("skipped: the window has no inspector (a release build)");
    process.exitCode = SKIP;
  } else {
    // The page in a new process after each end is reached anew: an
    // evaluation the page that went away owes is never answered.
    const page = async (expression) => {
      try {
        return await withTimeout(inspector.evaluate(expression), 10_000, "the page's answer");
      } catch (e) {
        inspector.close();
        inspector = (await inspectPage(port, 90_000)) ?? inspector;
        throw e;
      }
    };
    const loaded = () => page(`document.readyState === "complete" && !!document.querySelector("#root > *")`);
    await until(loaded, "the page drawn");
    await page(`location.hash = "#/settings"; true`);
    const route = await until(() => page(`location.hash.startsWith("#/settings") && location.hash`), "the settings route");
    await page(`window.__beforeTheEnd = true; true`);

    const ends = () => (app.stderr().match(/the page process crashed; loading the page again/g) ?? []).length;
    const gaveUp = () => app.stderr().includes("the page process crashed again; showing a message");
    const kill = async (what) => {
      const pid = await until(() => pageProcesses(app)[0], `the page process ${what}`);
      process.kill(pid, "SIGKILL");
      return pid;
    };

    const first = await kill("before its end");
    await until(() => ends() === 1, "the window's word that it loads the page again");
    const second = await until(() => pageProcesses(app).find((p) => p !== first), "a new page process");
    await until(async () => (await loaded()) && (await page(`window.__beforeTheEnd !== true`)), "the page loaded anew");
    check((await page("location.hash")) === route, `the page came back on ${await page("location.hash")}, not ${route}`);
    const info = await withTimeout(inspector.invoke("app_version"), 60_000, "app_version");
    check(info.ok, `the page reloaded answers no command: ${JSON.stringify(info)}`);
    const back = await app.settled(() => true, "the window drawn again");
    app.keep("page-back", back);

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

    // "Try again" has the focus: Enter loads the page once more.
    await app.user("enter");
    await until(() => pageProcesses(app)[0], "a page process after Try again");
    await until(loaded, "the page after Try again");
    console.log(
      `page crash: the killed page process (${first}) gave way to a new one (${second}) on ${route}, ` +
        `whose page answered commands; after ${more} more ends in a row the window showed its message, ` +
        "and Try again loaded the page once more",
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
