// The real window under xvfb-run on a private session bus and keyring,
// driven by the X helper: typing, keys and clicks, frames read from the
// virtual screen's dump, and PNGs of them kept in the output folder.
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { KEYRING, descendantsNamed, firstLine, start } from "./lib.mjs";
import { look, xwdToPng } from "./xwd.mjs";

const TITLE = "vorlo bot";
export const WIDTH = 1618;
export const HEIGHT = 874;

export const centre = (box) => ({ x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) });

// The user at the display: `user(action, ...args)` runs the X helper on the
// window titled "vorlo bot". The helper ends at once; one that hangs on the
// display is ended, and the wait fails naming it.
export function xUser(xsend, display, xauthority) {
  return (...args) =>
    promisify(execFile)(xsend, [args[0], TITLE, ...args.slice(1).map(String)], {
      env: { ...process.env, DISPLAY: display, XAUTHORITY: xauthority },
      timeout: 30_000,
      killSignal: "SIGKILL",
    }).catch((e) => {
      throw new Error(`the X helper's ${args[0]}: ${e.killed ? "no end within 30 s" : e.message}`);
    });
}

// Starts the window; `fbdir` is a fresh folder for the screen dump.
export async function startWindow({ dbusRun, xvfbRun, xsend, exe, env, fbdir, outDir }) {
  mkdirSync(fbdir, { recursive: true });
  const winEnv = {
    ...env,
    NO_AT_BRIDGE: "1",
    GDK_CORE_DEVICE_EVENTS: "1",
    ASAN_OPTIONS: `${process.env.ASAN_OPTIONS ? process.env.ASAN_OPTIONS + ":" : ""}detect_leaks=0`,
    UBSAN_OPTIONS: `${process.env.UBSAN_OPTIONS ? process.env.UBSAN_OPTIONS + ":" : ""}suppressions=${fileURLToPath(new URL("ubsan-webkit.supp", import.meta.url))}`,
  };
  const app = start(
    dbusRun,
    ["--", "sh", "-c", `${KEYRING}; exec "$0" -a -s "-screen 0 1920x1080x24 -fbdir ${fbdir}" sh -c 'echo "$DISPLAY $XAUTHORITY"; exec "$0"' "$1"`, xvfbRun, exe],
    winEnv,
    { detached: true },
  );
  const [display, xauthority] = (await firstLine(app.child, 60_000)).split(" ");
  const screen = join(fbdir, "Xvfb_screen0");
  app.user = xUser(xsend, display, xauthority);
  // The window's page processes (WebKit's), by pid.
  app.pages = () => descendantsNamed(app.child.pid, "WebKitWebProces");
  // The last dump read and what it showed, for a failure's message.
  let lastDump = null;
  let lastSeen = null;
  const frame = () => {
    if (!existsSync(screen)) return null;
    const dump = readFileSync(screen);
    const seen = look(dump);
    lastDump = dump;
    lastSeen = seen;
    return seen && seen.width === WIDTH && seen.height === HEIGHT && seen.colours > 2 ? { dump, seen } : null;
  };
  // Why a wait ended without its screen: the dump kept, and whether the
  // window could be read at all or just never changed.
  const missed = (what, read, unread) => {
    const name = `missed-${what.replace(/\W+/g, "-")}`;
    if (lastDump) {
      try {
        writeFileSync(join(outDir, `window-${name}.png`), xwdToPng(lastDump));
      } catch {}
    }
    const box = lastSeen ? `${lastSeen.width}x${lastSeen.height} at ${lastSeen.x},${lastSeen.y}, ${lastSeen.colours} colours` : "nothing drawn";
    return new Error(`${what}: not seen in the real window (${read} frames read, ${unread} not the window: last ${box}; kept as window-${name}.png); stderr: ${app.stderr()}`);
  };
  // The window drawn, `want` holding, and nothing moving for a second and
  // a half (or after 10 s of motion).
  app.settled = async (want, what, ms = 60_000) => {
    const until = Date.now() + ms;
    let last = null;
    let first = 0;
    let since = 0;
    let read = 0;
    let unread = 0;
    while (Date.now() < until) {
      await sleep(500);
      const f = frame();
      read += 1;
      if (!f) unread += 1;
      if (!f || !want(f)) {
        last = null;
        continue;
      }
      const now = Date.now();
      if (!last) first = since = now;
      else if (!last.dump.equals(f.dump)) since = now;
      last = f;
      if (now - since >= 1500 || now - first >= 10_000) return f;
    }
    throw missed(what, read, unread);
  };
  // The first frame of the drawn window where `want` holds, moving or not.
  app.first = async (want, what, ms = 30_000) => {
    const until = Date.now() + ms;
    let read = 0;
    let unread = 0;
    while (Date.now() < until) {
      await sleep(250);
      const f = frame();
      read += 1;
      if (!f) unread += 1;
      if (f && want(f)) return f;
    }
    throw missed(what, read, unread);
  };
  app.frame = frame;
  app.keep = (name, f) => writeFileSync(join(outDir, `window-${name}.png`), xwdToPng(f.dump));
  app.kill = () => {
    try {
      process.kill(-app.child.pid, "SIGKILL");
    } catch {}
  };
  return app;
}

// A new screen: more than a thousand pixels differ from `before`.
export const differs = (before) => (f) => {
  let n = 0;
  for (let i = 0; i + 4 <= f.dump.length && n <= 1000; i += 4) if (f.dump.readUInt32LE(i) !== before.dump.readUInt32LE(i)) n += 1;
  return n > 1000;
};

// Clicks `point` and answers the new screen once it has settled. A click the
// window never took (the screen still the one shown, 20 s on; seen on a busy
// machine) is sent again, at most twice, after the pointer has left the point
// and come back; a screen that has begun to change is only waited for.
export async function clickTo(w, point, shown, what, ms = 60_000) {
  const until = Date.now() + ms;
  for (let tries = 1; ; tries += 1) {
    if (tries > 1) {
      await w.user("move", Math.max(point.x - 60, 1), Math.max(point.y - 60, 1));
      await sleep(300);
    }
    await w.user("click", point.x, point.y);
    const left = Math.max(until - Date.now(), 1000);
    try {
      return await w.settled(differs(shown), what, tries < 3 ? Math.min(20_000, left) : left);
    } catch (e) {
      const now = w.frame();
      if (now && differs(shown)(now)) return w.settled(differs(shown), what, Math.max(until - Date.now(), 20_000));
      if (tries >= 3) throw e;
    }
  }
}

// The restored session unlocked with the vault password; `visit` clicks a
// point, waits for the new screen, keeps it under `name` and answers it.
export async function unlockedVisits(w, password) {
  const unlock = await w.settled(() => true, "the vault unlock screen", 90_000);
  await w.user("type", password);
  await w.user("enter");
  let shown = await w.settled(differs(unlock), "the dashboard");
  return async (name, point, what) => {
    shown = await clickTo(w, point, shown, what);
    w.keep(name, shown);
    return shown;
  };
}
