// Shared helpers of the end-to-end tests: finding tools, starting the app
// with a private data home, reading its first output line.
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { accessSync, constants, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { delimiter, join } from "node:path";

// Exit code CTest maps to "skipped" (SKIP_RETURN_CODE).
export const SKIP = 77;

// Run first on a private session bus: a keyring of that bus only, unlocked
// with a password of its own, as the Secret Service.
export const KEYRING = 'printf "vorlo-e2e" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1';

export function onPath(name) {
  for (const dir of (process.env.PATH ?? "").split(delimiter)) {
    if (!dir) continue;
    const p = join(dir, name);
    try {
      accessSync(p, constants.X_OK);
      return p;
    } catch {}
  }
  return null;
}

// The first file called `name` below `dir`, or null.
export function findFile(dir, name) {
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const p = join(dir, e.name);
    if (e.isFile() && e.name === name) return p;
    if (e.isDirectory()) {
      const hit = findFile(p, name);
      if (hit) return hit;
    }
  }
  return null;
}

export function tempDir(prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// Where the app's services point unless a test gives its own fake: a closed
// loopback port, so nothing the app polls ever leaves the machine.
export const NOWHERE = "http://127.0.0.1:9";
const OFFLINE = {
  OVALD_FENU_API_BASE: NOWHERE,
  OVALD_FENU_BINANCE_FUTURES_BASE: NOWHERE,
  OVALD_FENU_RELAY_URL: "ws://127.0.0.1:9",
};

// Starts a process; `exited` resolves with its exit code (128 + signal).
export function start(cmd, args, env, options = {}) {
  const child = spawn(cmd, args, {
    env: { ...process.env, ...OFFLINE, ...env },
    stdio: ["ignore", "pipe", "pipe"],
    ...options,
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) =>
    child.on("exit", (code, signal) => resolve(code ?? 128 + (signal === "SIGKILL" ? 9 : 15))),
  );
  return { child, exited, stderr: () => stderr };
}

export function firstLine(child, ms) {
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`no output line within ${ms} ms`)), ms);
    child.stdout.on("data", (d) => {
      out += d;
      const nl = out.indexOf("\n");
      if (nl >= 0) {
        clearTimeout(timer);
        resolve(out.slice(0, nl));
      }
    });
  });
}

export function withTimeout(promise, ms, what) {
  return Promise.race([
    promise,
    new Promise((_, reject) => setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms)),
  ]);
}

export function check(cond, message) {
  if (!cond) throw new Error(message);
}

export const show = (r) => JSON.stringify(r);

// The app on its loopback test shell, with no Secret Service unless `env`
// names a bus: no keychain of the machine is touched. `invoke` posts one
// command with the run's token and answers its reply.
export async function startShell(exe, env) {
  const a = start(exe, ["--test-shell", "0"], { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/vorlo-e2e-bus", ...env });
  const url = new URL(await firstLine(a.child, 60_000));
  const token = url.searchParams.get("token");
  a.invoke = async (cmd, args = {}) => {
    const r = await fetch(`${url.origin}/invoke`, {
      method: "POST",
      headers: { "x-vorlo-token": token, "content-type": "application/json" },
      body: JSON.stringify({ cmd, args }),
    });
    return r.json();
  };
  return a;
}

// Asks a test-shell app to quit and checks that it exits cleanly; what
// else its process group holds (a private bus, a keyring) goes with it.
export async function quitShell(a) {
  await a.invoke("app_quit").catch(() => null);
  const code = await withTimeout(a.exited, 30_000, "exit after app_quit");
  check(code === 0, `exit code ${code}; stderr: ${a.stderr()}`);
  a.kill?.();
}

// The text of the QR code in an RGBA picture ({ data, width, height }),
// read by the page's own QR reader (jsQR) on a white margin; null when
// none reads.
export function qrText({ data, width, height }) {
  const found = createRequire(import.meta.url)("../../web/node_modules/jsqr");
  const jsQR = found.default ?? found;
  const m = 32;
  const w = width + 2 * m;
  const padded = new Uint8ClampedArray(w * (height + 2 * m) * 4).fill(255);
  for (let y = 0; y < height; y += 1) padded.set(data.subarray(y * width * 4, (y + 1) * width * 4), ((y + m) * w + m) * 4);
  return jsQR(padded, w, height + 2 * m)?.data ?? null;
}

// Every process below `pid` with that name (as /proc cuts it, 15 characters).
export function descendantsNamed(pid, name) {
  let children = [];
  try {
    children = readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").split(" ").filter(Boolean).map(Number);
  } catch {
    return [];
  }
  const named = children.filter((c) => {
    try {
      return readFileSync(`/proc/${c}/comm`, "utf8").trim() === name;
    } catch {
      return false;
    }
  });
  return named.concat(children.flatMap((c) => descendantsNamed(c, name)));
}

// The names of a process's threads (as /proc cuts them, 15 characters).
export function threadNames(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`).map((t) => {
      try {
        return readFileSync(`/proc/${pid}/task/${t}/comm`, "utf8").trim();
      } catch {
        return "";
      }
    });
  } catch {
    return [];
  }
}

// Whether a process still runs (a zombie has ended).
export function running(pid) {
  try {
    return !/^\d+ \(.*\) [ZX]/s.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
}
