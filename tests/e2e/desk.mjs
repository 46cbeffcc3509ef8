// Shared by the walks that need a signed-in workspace with paper trading:
// the fake product web service with a fake Binance that prices a symbol,
// the app's test shell on a private session bus and keyring, signed in,
// vault made and terms accepted through its commands, and the page opened
// on it in headless Chromium.
import { execFile } from "node:child_process";
import { createInterface } from "node:readline";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { KEYRING, SKIP, check, findFile, firstLine, onPath, quitShell, show, start, withTimeout } from "./lib.mjs";

export const EMAIL = "ann@example.com";
export const PASSWORD = "s3cret-pass";
export const VAULT_PASSWORD = "correct horse";

// The tools a walk needs, or a skip.
export function browserTools() {
  const tools = { chromium: onPath("chromium"), dbusRun: onPath("dbus-run-session"), keyring: onPath("gnome-keyring-daemon") };
  if (!tools.chromium || !tools.dbusRun || !tools.keyring) {
    console.log("skipped: needs chromium, dbus-run-session and gnome-keyring-daemon on PATH");
    process.exit(SKIP);
  }
  return tools;
}

// The fake service with one account and BTCUSDT priced on its fake Binance;
// `extra` adds options of the fake (the market feeds, exchange keys, venue
// fakes, and the other services: --telegram, --gateway and --relay, whose
// bases it announces as `telegram`, `gateway` and `relay`). `alert(body)`
// posts a TradingView alert to the user's webhook (its event id);
// `streams()` counts the event streams open on the service; `ask(line)`
// sends any other command of the fake and answers its reply without the
// reply's first word. With venue fakes, `venueHosts` is their
// "host=base,..." routes and `venue(line)` asks one of them ("bybit": its
// account; "bybit price 66000": "ok"). `price` is BTCUSDT's mark.
export async function startFakes(fakeExe, extra = [], { price = 65000 } = {}) {
  const fake = start(fakeExe, ["--account", `${EMAIL}:${PASSWORD}:Ann`, "--paper", `BTCUSDT:${price}`, ...extra], {}, { stdio: ["pipe", "pipe", "pipe"] });
  const rl = createInterface({ input: fake.child.stdout });
  const waiting = [];
  const got = [];
  rl.on("line", (l) => {
    const w = waiting.shift();
    if (w) w(l);
    else got.push(l);
  });
  const next = (ms, what) =>
    withTimeout(new Promise((resolve) => (got.length ? resolve(got.shift()) : waiting.push(resolve))), ms, what);
  const base = await next(30_000, "the fake service's base");
  const binance = await next(30_000, "the fake Binance base");
  check(/^http:\/\/127\.0\.0\.1:\d+$/.test(base) && /^http:\/\/127\.0\.0\.1:\d+$/.test(binance), `fake bases: ${base} ${binance}`);
  fake.base = base;
  fake.binance = binance;
  if (extra.includes("--venue")) {
    const routes = await next(30_000, "the venue fakes' routes");
    check(routes.startsWith("venues "), `fake service answered ${routes}`);
    fake.venueHosts = routes.slice(7);
  }
  for (const name of ["telegram", "gateway", "relay"]) {
    if (!extra.includes(`--${name}`)) continue;
    const [said, url] = (await next(30_000, `the fake ${name} base`)).split(" ");
    check(said === name && /^(http|ws):\/\/127\.0\.0\.1:\d+/.test(url), `fake ${name}: ${said} ${url}`);
    fake[name] = url;
  }
  fake.ask = async (line, ms = 30_000) => {
    const word = line.split(" ")[0];
    fake.child.stdin.write(`${line}\n`);
    const answer = await next(ms, `the fake's answer to ${word}`);
    check(answer.startsWith(`${word} `), `fake service answered ${answer}`);
    return answer.slice(word.length + 1);
  };
  fake.alert = (body) => fake.ask(`alert ${JSON.stringify(body)}`, 10_000);
  fake.streams = async () => Number(await fake.ask("streams", 10_000));
  fake.venue = async (line) => {
    const rest = await fake.ask(`venue ${line}`, 10_000);
    check(rest !== "none", `the venue fake knows nothing of ${line}`);
    return rest === "ok" ? rest : JSON.parse(rest);
  };
  fake.stop = () => {
    fake.child.stdin?.end();
    if (fake.child.exitCode === null) fake.child.kill("SIGTERM");
  };
  return fake;
}

export const envOf = (dir, fake) => ({
  HOME: dir,
  XDG_DATA_HOME: join(dir, "data"),
  XDG_RUNTIME_DIR: dir,
  OVALD_FENU_API_BASE: `${fake.base}/`,
  OVALD_FENU_BINANCE_FUTURES_BASE: fake.binance,
  ...(fake.telegram ? { OVALD_FENU_TELEGRAM_API_BASE: fake.telegram } : {}),
  ...(fake.gateway ? { OVALD_FENU_ASSISTANT_API_BASE: fake.gateway } : {}),
  ...(fake.relay ? { OVALD_FENU_RELAY_URL: fake.relay } : {}),
  LSAN_OPTIONS: `${process.env.LSAN_OPTIONS ? process.env.LSAN_OPTIONS + ":" : ""}fast_unwind_on_malloc=0:suppressions=${fileURLToPath(new URL("lsan-libsecret.supp", import.meta.url))}`,
});

// The test shell on a private bus and keyring (one process group).
// `restarted()`, asked before the app restarts itself, waits for the new
// run's address.
export async function deskShell(tools, exe, env) {
  const shell = start(tools.dbusRun, ["--", "sh", "-c", `${KEYRING}; exec "$0" --test-shell 0`, exe], env, { detached: true });
  const attach = (line) => {
    shell.url = new URL(line);
    shell.token = shell.url.searchParams.get("token");
  };
  attach(await firstLine(shell.child, 60_000));
  shell.restarted = () => {
    let seen = "";
    return new Promise((resolve) => {
      const more = (d) => {
        seen += d;
        const m = /(http:\/\/127\.0\.0\.1:\d+\/\S*)\n/.exec(seen);
        if (!m) return;
        shell.child.stdout.off("data", more);
        attach(m[1]);
        resolve(shell.url);
      };
      shell.child.stdout.on("data", more);
    });
  };
  shell.invoke = async (cmd, args = {}) => {
    const r = await fetch(`${shell.url.origin}/invoke`, {
      method: "POST",
      headers: { "content-type": "application/json", "x-vorlo-token": shell.token },
      body: JSON.stringify({ cmd, args }),
    });
    return r.json();
  };
  shell.kill = () => {
    try {
      process.kill(-shell.child.pid, "SIGKILL");
    } catch {}
  };
  return shell;
}

export { show };

// Signed in, vault made, terms accepted: the page opens on the workspace.
export async function readyDesk(app) {
  let r = await app.invoke("membership_login", { email: EMAIL, password: PASSWORD });
  check(r.ok, `sign-in: ${show(r)}`);
  r = await app.invoke("vault_create", { password: VAULT_PASSWORD });
  check(r.ok, `vault: ${show(r)}`);
  r = await app.invoke("terms_accept");
  check(r.ok, `terms: ${show(r)}`);
}

// sqlite3 to seed the store, or a skip.
export function sqliteTool() {
  const sqlite = onPath("sqlite3");
  if (!sqlite) {
    console.log("skipped: needs sqlite3 on PATH to seed the store");
    process.exit(SKIP);
  }
  return sqlite;
}

// A workspace whose Futures signal bot holds paper settings as an install
// from before that bot's retirement saved them (manual trades belong to
// it): a first run signs in, makes the vault, accepts the terms and runs
// `firstRun(app)`; the bot's default settings with `settings` over them are
// written into the store while the app is down; the second run, answered,
// has its vault unlocked.
export async function deskWithFutures(tools, exe, env, sqlite, settings, firstRun = async () => {}) {
  let app = await deskShell(tools, exe, env);
  try {
    await readyDesk(app);
    await firstRun(app);
    const r = await app.invoke("bot_default_config", { kind: "futures", exchangeId: "binance" });
    check(r.ok && r.value.kind === "futures", `futures default: ${show(r)}`);
    const futures = { ...r.value, ...settings, live: false };
    delete futures.mode;
    await quitShell(app);
    app = null;
    const db = findFile(env.HOME, "fenu.db");
    check(db, "no store file after the first run");
    const text = JSON.stringify(futures).replaceAll("'", "''");
    await promisify(execFile)(sqlite, [db, `INSERT OR REPLACE INTO meta (key, value) VALUES ('bot_config.futures', '${text}');`]);
  } finally {
    app?.kill();
  }
  app = await deskShell(tools, exe, env);
  const r = await app.invoke("vault_unlock", { password: VAULT_PASSWORD });
  if (!r.ok) app.kill();
  check(r.ok, `unlock: ${show(r)}`);
  return app;
}

// Chromium on the test shell's page, at the real window's size; `ready`
// waits for the first screen (the dashboard unless told), `browser` is one
// already running.
export async function openPage(tools, app, { ready, browser: running } = {}) {
  const { chromium } = await import("playwright-core");
  const browser = running ?? (await chromium.launch({ executablePath: tools.chromium, args: process.getuid?.() === 0 ? ["--no-sandbox"] : [] }));
  const page = await browser.newPage({ viewport: { width: 1618, height: 874 } });
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(String(e)));
  const bridge = await (await fetch(`${app.url.origin}/shell.js?token=${app.token}`)).text();
  await page.addInitScript({ content: bridge });
  await page.goto(`${app.url.origin}/`, { waitUntil: "load" });
  await (ready ?? ((p) => p.locator("#oe-page-title", { hasText: "Dashboard" }).waitFor({ timeout: 30_000 })))(page);
  return { browser, page };
}

export const go = async (page, hash, title) => {
  await page.evaluate((h) => (location.hash = h), hash);
  if (title) await page.locator("#oe-page-title", { hasText: title }).waitFor({ timeout: 20_000 });
};

// The end of a walk, whatever happened: the browser closed, the app asked to
// quit (killed after 30 s), the fakes stopped and the home removed.
export async function endWalk({ browser, app, fake, home }) {
  await browser?.close().catch(() => null);
  if (app) {
    await app.invoke?.("app_quit").catch(() => null);
    await withTimeout(app.exited ?? Promise.resolve(), 30_000, "exit").catch(() => null);
    app.kill();
  }
  fake?.stop();
  home.remove();
}

// Polls `fn` until it gives a value that is not null or false.
export async function until(fn, ms, what) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await fn();
    if (last !== null && last !== false && last !== undefined) return last;
    await new Promise((r) => setTimeout(r, 250));
  }
  throw new Error(`${what}: not within ${ms} ms (last ${show(last)})`);
}

// The RGBA pixels of a PNG (a screenshot), drawn on a blank page of `browser`.
export async function pngPixels(browser, png) {
  const scratch = await browser.newPage();
  try {
    const got = await scratch.evaluate(async (b64) => {
      const img = new Image();
      img.src = `data:image/png;base64,${b64}`;
      await img.decode();
      const canvas = document.createElement("canvas");
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const g = canvas.getContext("2d");
      g.drawImage(img, 0, 0);
      return { width: canvas.width, height: canvas.height, data: Array.from(g.getImageData(0, 0, canvas.width, canvas.height).data) };
    }, png.toString("base64"));
    return { width: got.width, height: got.height, data: Uint8ClampedArray.from(got.data) };
  } finally {
    await scratch.close();
  }
}
