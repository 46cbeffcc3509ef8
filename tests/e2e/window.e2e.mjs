// The real GTK window under Xvfb: it opens centred at 1618 × 874 with the
// page drawn in it; a second launch exits with code 0 while it runs. The
// screenshot stays in the output folder.
//   node window.e2e.mjs <vorlo-bot> <output-dir>
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { SKIP, check, onPath, start, tempDir, withTimeout } from "./lib.mjs";
import { xwdToPng } from "./xwd.mjs";

const [exe, outDir] = process.argv.slice(2);
const xvfbRun = onPath("xvfb-run");
if (!xvfbRun) {
  console.log("skipped: no xvfb-run on PATH");
  process.exit(SKIP);
}

const SCREEN = { width: 1920, height: 1080 };
const WINDOW = { width: 1618, height: 874 };

// The bounding box of everything that is not the black root window, and
// whether the box holds more than one colour (the page was drawn).
function windowBox(buf) {
  const u32 = (i) => buf.readUInt32BE(i * 4);
  const [headerSize, width, height, bytesPerLine, ncolors] = [u32(0), u32(4), u32(5), u32(12), u32(19)];
  const data = headerSize + ncolors * 12;
  let [x0, y0, x1, y1] = [width, height, -1, -1];
  const colours = new Set();
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const px = buf.readUInt32LE(data + y * bytesPerLine + x * 4) & 0xffffff;
      if (px === 0) continue;
      if (colours.size < 16) colours.add(px);
      x0 = Math.min(x0, x);
      y0 = Math.min(y0, y);
      x1 = Math.max(x1, x);
      y1 = Math.max(y1, y);
    }
  }
  return x1 < 0 ? null : { x: x0, y: y0, width: x1 - x0 + 1, height: y1 - y0 + 1, colours: colours.size };
}

function childrenNamed(pid, name) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8")
      .split(" ")
      .filter(Boolean)
      .map(Number)
      .filter((c) => {
        try {
          return readFileSync(`/proc/${c}/comm`, "utf8").trim() === name;
        } catch {
          return false;
        }
      });
  } catch {
    return [];
  }
}

const work = tempDir("vorlo-window-");
const fbdir = join(work.dir, "fb");
mkdirSync(fbdir);
const env = {
  XDG_DATA_HOME: join(work.dir, "home"),
  NO_AT_BRIDGE: "1",
  // GTK and WebKit keep their allocations until the process ends.
  ASAN_OPTIONS: `${process.env.ASAN_OPTIONS ? process.env.ASAN_OPTIONS + ":" : ""}detect_leaks=0`,
};
const first = start(
  xvfbRun,
  ["-a", "-s", `-screen 0 ${SCREEN.width}x${SCREEN.height}x24 -fbdir ${fbdir}`, exe],
  env,
  { detached: true },
);
let failed = false;
try {
  const screen = join(fbdir, "Xvfb_screen0");
  let box = null;
  let dump = null;
  const until = Date.now() + 90_000;
  while (Date.now() < until) {
    await sleep(500);
    if (first.child.exitCode !== null) throw new Error(`the app ended early: ${first.stderr()}`);
    if (!existsSync(screen)) continue;
    dump = readFileSync(screen);
    box = windowBox(dump);
    if (box && box.width === WINDOW.width && box.height === WINDOW.height && box.colours > 2) break;
  }
  check(box, "no window appeared");
  mkdirSync(outDir, { recursive: true });
  writeFileSync(join(outDir, "window.png"), xwdToPng(dump));
  check(box.width === WINDOW.width && box.height === WINDOW.height, `window is ${box.width} × ${box.height}`);
  check(box.colours > 2, "the window shows no page");
  const cx = (SCREEN.width - WINDOW.width) / 2;
  const cy = (SCREEN.height - WINDOW.height) / 2;
  check(Math.abs(box.x - cx) <= 1 && Math.abs(box.y - cy) <= 1, `window at ${box.x},${box.y}, not centred`);

  // A second launch on the same data folder hands over and exits with 0.
  const second = start(xvfbRun, ["-a", exe], env);
  const code = await withTimeout(second.exited, 60_000, "second launch");
  check(code === 0, `second launch exited with ${code}: ${second.stderr()}`);
  check(second.stderr().includes("vorlo bot is already running on "), `second launch said: ${second.stderr()}`);
  check(first.child.exitCode === null, "the first copy ended");
  console.log(`window: ${box.width} × ${box.height} at ${box.x},${box.y}; second launch exited 0`);
} catch (e) {
  failed = true;
  console.error(e.message ?? e);
  console.error(first.stderr());
} finally {
  // Ending the app lets xvfb-run stop its server and reap both; the group
  // (xvfb-run leads its own) is the fallback.
  for (const pid of childrenNamed(first.child.pid, "vorlo-bot")) {
    try {
      process.kill(pid, "SIGTERM");
    } catch {}
  }
  await withTimeout(first.exited, 15_000, "stop").catch(() => {
    try {
      process.kill(-first.child.pid, "SIGKILL");
    } catch {}
  });
  work.remove();
}
process.exit(failed ? 1 : 0);
