// The real GTK window under Xvfb: it opens centred at 1618 × 874 with the
// page drawn in it; closing it hides it to the tray and the page hears
// "app://close-to-tray"; a second launch exits with code 0 and brings the
// window back, now showing the page's close-to-tray notice, whose "Hide
// window" button hides it through a command (and the notice is not shown
// again); Ctrl+Q quits with code 0. The desktop's indicator host is a fake
// watcher on a session bus of the run's own. Without a host, closing the
// window quits with code 0 instead of hiding it. The screenshots stay in the
// output folder.
//   node window.e2e.mjs <vorlo-bot> <output-dir> <vorlo_x11_send> <vorlo_fake_tray_host>
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";
import { SKIP, check, descendantsNamed, firstLine, onPath, start, tempDir, withTimeout } from "./lib.mjs";
import { look, xwdToPng } from "./xwd.mjs";
import { xUser } from "./xwindow.mjs";

const [exe, outDir, xsend, trayHost] = process.argv.slice(2);
const xvfbRun = onPath("xvfb-run");
const dbusRun = onPath("dbus-run-session");
if (!xvfbRun || !dbusRun) {
  console.log("skipped: needs xvfb-run and dbus-run-session on PATH");
  process.exit(SKIP);
}

const SCREEN = { width: 1920, height: 1080 };
const WINDOW = { width: 1618, height: 874 };

const isWindow = (s) => s && s.width === WINDOW.width && s.height === WINDOW.height && s.colours > 2;
// Nothing on the screen but, at most, the server's 16 × 16 pointer.
const isHidden = (s) => s === null || (s.width <= 32 && s.height <= 32);

// Polls the screen until `want` holds; returns the last dump and its look.
async function waitFor(screen, want, ms, what, app) {
  const until = Date.now() + ms;
  let last = { dump: null, seen: null };
  while (Date.now() < until) {
    await sleep(250);
    if (app.child.exitCode !== null) throw new Error(`the app ended early: ${app.stderr()}`);
    if (!existsSync(screen)) continue;
    const dump = readFileSync(screen);
    last = { dump, seen: look(dump) };
    if (want(last.seen)) return last;
  }
  throw new Error(`${what}: not seen within ${ms} ms (last: ${JSON.stringify(last.seen)})`);
}

// The app under Xvfb on a session bus of its own, with the fake indicator
// host on that bus when `withHost`. The runner prints the display it made,
// then becomes the app.
function startApp(env, fbdir, withHost) {
  const host = withHost ? `"$0" & ` : "";
  return start(
    dbusRun,
    [
      "--",
      "sh",
      "-c",
      `${host}exec "$1" -a -s "-screen 0 ${SCREEN.width}x${SCREEN.height}x24 -fbdir ${fbdir}" sh -c 'echo "$DISPLAY $XAUTHORITY"; exec "$0"' "$2"`,
      trayHost,
      xvfbRun,
      exe,
    ],
    env,
    { detached: true },
  );
}

async function stopApp(app) {
  // Ending the app lets xvfb-run stop its server and reap both; the group
  // (the bus runner leads its own) is the fallback.
  for (const pid of descendantsNamed(app.child.pid, "vorlo-bot")) {
    try {
      process.kill(pid, "SIGTERM");
    } catch {}
  }
  await withTimeout(app.exited, 15_000, "stop").catch(() => {
    try {
      process.kill(-app.child.pid, "SIGKILL");
    } catch {}
  });
}

const work = tempDir("vorlo-window-");
const fbdir = join(work.dir, "fb");
mkdirSync(fbdir);
mkdirSync(outDir, { recursive: true });
const env = {
  XDG_DATA_HOME: join(work.dir, "home"),
  NO_AT_BRIDGE: "1",
  // Keys sent with XSendEvent are core events, which GDK ignores under XInput2.
  GDK_CORE_DEVICE_EVENTS: "1",
  // GTK and WebKit keep their allocations until the process ends.
  ASAN_OPTIONS: `${process.env.ASAN_OPTIONS ? process.env.ASAN_OPTIONS + ":" : ""}detect_leaks=0`,
  UBSAN_OPTIONS: `${process.env.UBSAN_OPTIONS ? process.env.UBSAN_OPTIONS + ":" : ""}suppressions=${fileURLToPath(
    new URL("ubsan-webkit.supp", import.meta.url),
  )}`,
};
const first = startApp(env, fbdir, true);
let failed = false;
try {
  const [display, xauthority] = (await firstLine(first.child, 30_000)).split(" ");
  const screen = join(fbdir, "Xvfb_screen0");

  const opened = await waitFor(screen, isWindow, 90_000, "the window with its page", first);
  writeFileSync(join(outDir, "window.png"), xwdToPng(opened.dump));
  const cx = (SCREEN.width - WINDOW.width) / 2;
  const cy = (SCREEN.height - WINDOW.height) / 2;
  check(
    Math.abs(opened.seen.x - cx) <= 1 && Math.abs(opened.seen.y - cy) <= 1,
    `window at ${opened.seen.x},${opened.seen.y}, not centred`,
  );

  // The close button: the window hides (the app keeps running).
  const user = xUser(xsend, display, xauthority);
  await user("close");
  await waitFor(screen, isHidden, 15_000, "the window hidden after its close", first);

  // A second launch hands over and exits with 0; the window comes back with
  // the page's close-to-tray notice over it.
  const second = start(xvfbRun, ["-a", exe], env);
  const code = await withTimeout(second.exited, 60_000, "second launch");
  check(code === 0, `second launch exited with ${code}: ${second.stderr()}`);
  check(second.stderr().includes("vorlo bot is already running on "), `second launch said: ${second.stderr()}`);
  const back = await waitFor(
    screen,
    (s) => isWindow(s) && s.light < opened.seen.light - 20,
    30_000,
    "the window shown again with the notice",
    first,
  );
  writeFileSync(join(outDir, "window-close-to-tray.png"), xwdToPng(back.dump));

  // Enter on the notice's focused "Hide window" button: the page calls
  // app_hide_to_tray through the bridge and the window hides again.
  await user("enter");
  await waitFor(screen, isHidden, 15_000, "the window hidden by app_hide_to_tray", first);
  const relaunch = async (what) => {
    const next = start(xvfbRun, ["-a", exe], env);
    check((await withTimeout(next.exited, 60_000, what)) === 0, `${what}: ${next.stderr()}`);
    await waitFor(screen, isWindow, 30_000, `the window shown again after the ${what}`, first);
  };
  await relaunch("third launch");

  // The notice was seen (kept in the store): closing again only hides.
  await user("close");
  await waitFor(screen, isHidden, 15_000, "the window hidden after its second close", first);
  await relaunch("fourth launch");
  await sleep(1500);
  const plain = look(readFileSync(screen));
  check(isWindow(plain) && plain.light > opened.seen.light - 5, "the notice came back after it was seen");

  // Ctrl+Q with no bots running quits at once, with code 0.
  await user("ctrl-q");
  const quitCode = await withTimeout(first.exited, 30_000, "exit after Ctrl+Q");
  check(quitCode === 0, `exit code ${quitCode} after Ctrl+Q: ${first.stderr()}`);

  // The page's local storage lives under the data directory, kept across runs.
  const storage = join(env.XDG_DATA_HOME, "com.quorvaneovald.fenu", "webview", "localstorage");
  check(existsSync(storage) && readdirSync(storage).length > 0, `no page storage in ${storage}`);
  // Without an indicator host (a desktop with no tray) closing the window
  // quits, no bots running, with code 0: it never hides beyond reach.
  const loneFb = join(work.dir, "fb-lone");
  mkdirSync(loneFb);
  const lone = startApp({ ...env, XDG_DATA_HOME: join(work.dir, "home-lone") }, loneFb, false);
  try {
    const [loneDisplay, loneAuth] = (await firstLine(lone.child, 30_000)).split(" ");
    await waitFor(join(loneFb, "Xvfb_screen0"), isWindow, 90_000, "the window without a tray host", lone);
    await xUser(xsend, loneDisplay, loneAuth)("close");
    const loneCode = await withTimeout(lone.exited, 30_000, "exit after a close without a tray host");
    check(loneCode === 0, `exit code ${loneCode} after a close without a tray host: ${lone.stderr()}`);
  } finally {
    await stopApp(lone);
  }
  console.log(
    `window: ${opened.seen.width} × ${opened.seen.height} at ${opened.seen.x},${opened.seen.y}; ` +
      "close hid it and reached the page; second launch exited 0 and showed it again; " +
      "the notice's button hid it through a command and the notice stayed away; Ctrl+Q exited 0; " +
      "without a tray host a close quit with 0",
  );
} catch (e) {
  failed = true;
  console.error(e.message ?? e);
  console.error(first.stderr());
} finally {
  await stopApp(first);
  work.remove();
}
process.exit(failed ? 1 : 0);
