// The real window's page reached through WebKit's remote inspector: a debug
// build turns on the inspector, and WEBKIT_INSPECTOR_HTTP_SERVER makes WebKit
// serve it on a loopback port. `evaluate(expression)` runs an expression in
// the page and answers its value (JSON-clean values only); `invoke(cmd,
// args)` sends a command through the page's bridge and answers as the test
// shell's /invoke does ({ ok, value } or { ok: false, error }).
//
// Every wait here ends. When the page's process ends, WebKit's inspector
// says nothing: the socket stays open and what was sent to the page is never
// answered. So the page processes are watched (`pages()`, the window's page
// processes by pid): an evaluation whose page process ended fails at once
// with `pageGone` set, and the next one attaches again to the page the
// window loaded anew. An answer that does not come within its limit, a page
// that is not back within its limit and an inspector that no longer answers
// (the app ended) each fail with their own message.
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { setTimeout as sleep } from "node:timers/promises";
import { running } from "./lib.mjs";

// Playwright's own WebSocket client (node 20 has none built in).
const { ws: WebSocket } = createRequire(import.meta.url)("playwright-core/lib/utilsBundle");

export const inspectorEnv = (port) => ({ WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` });

// An evaluation's answer; a page's first listing once the inspector answers;
// a page loaded again after its process ended; a socket's opening; the
// target a new socket is told of, which comes at once when the page is up.
const ANSWER_MS = 60_000;
const LISTED_MS = 180_000;
const BACK_MS = 120_000;
const OPEN_MS = 30_000;
const TARGET_MS = 5_000;

// A loopback port nothing listens on now, for the inspector to take.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const pageGone = (message) => Object.assign(new Error(message), { pageGone: true });

// `promise`, or a rejection naming `what` once `ms` have passed.
function within(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${what}: not within ${Math.round(ms / 1000)} s`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

// The inspector's listing: its text, or "refused" when nothing listens on
// the port, or null when it did not answer in time.
async function listing(port) {
  try {
    const r = await fetch(`http://127.0.0.1:${port}/`, { signal: AbortSignal.timeout(10_000) });
    return await r.text();
  } catch (e) {
    return e?.cause?.code === "ECONNREFUSED" ? "refused" : null;
  }
}

const pagePath = (text) => /\/socket\/\d+\/\d+\/WebPage/.exec(text ?? "")?.[0] ?? null;

// One socket on the page's inspector, once the page's target is known; null
// when none is told of (the page is not up yet).
async function connect(port, path, pages) {
  const sock = new WebSocket(`ws://127.0.0.1:${port}${path}`);
  const s = { sock, target: null, pids: [], waiting: new Map(), lost: null, onTarget: null };
  const lose = (error) => {
    s.lost ??= error;
    for (const w of s.waiting.values()) w.reject(error);
    s.waiting.clear();
  };
  sock.on("close", () => lose(pageGone("the inspector socket closed before the page answered")));
  sock.on("error", (e) => lose(pageGone(`the inspector socket failed: ${e.message}`)));
  sock.on("message", (data) => {
    const m = JSON.parse(String(data));
    if (m.method === "Target.targetCreated") {
      s.target = m.params.targetInfo.targetId;
      s.onTarget?.();
    } else if (m.method === "Target.targetDestroyed") {
      if (m.params.targetId !== s.target) return;
      s.target = null;
      lose(pageGone("the page went away before it answered"));
    } else if (m.method === "Target.dispatchMessageFromTarget") {
      const inner = JSON.parse(m.params.message);
      const w = s.waiting.get(inner.id);
      if (!w) return;
      s.waiting.delete(inner.id);
      if (inner.error) w.reject(new Error(inner.error.message));
      else if (inner.result.wasThrown) w.reject(new Error(`the page threw: ${inner.result.result.description ?? inner.result.result.value}`));
      else w.resolve(inner.result.result.value);
    }
  });
  try {
    await within(new Promise((resolve, reject) => (sock.once("open", resolve), sock.once("error", reject))), OPEN_MS, "the inspector socket's opening");
    if (!s.target) await within(new Promise((resolve) => (s.onTarget = resolve)), TARGET_MS, "the page's target");
  } catch {
    sock.close();
    return null;
  }
  // The page processes as they are with the page up: one of them ending
  // ends this page.
  s.pids = (pages?.() ?? []).filter(running);
  return s;
}

// Attaches to the page the inspector lists, within `ms`; a named failure
// when it does not, or at once when the inspector no longer answers.
async function attach(port, pages, ms, why) {
  const end = Date.now() + ms;
  let last = "the inspector listed no page";
  while (Date.now() < end) {
    const text = await listing(port);
    if (text === "refused") throw new Error(`${why}: the inspector no longer answers (the app has ended)`);
    const path = pagePath(text);
    if (path) {
      const s = await connect(port, path, pages);
      if (s) return s;
      last = "the inspector lists the page but tells of no target";
    } else if (text === null) last = "the inspector did not answer its listing";
    await sleep(500);
  }
  throw new Error(`${why}: ${last} within ${Math.round(ms / 1000)} s`);
}

// Connects to the page the inspector lists; null when nothing listens on the
// port within `ms` (a release build has no inspector). Once the inspector
// answers, the page has `LISTED_MS` to be listed, however slow the machine.
// `pages()` names the window's page processes (pids).
export async function inspectPage(port, ms = 30_000, { pages } = {}) {
  const end = Date.now() + ms;
  while ((await listing(port)) === "refused") {
    if (Date.now() >= end) return null;
    await sleep(500);
  }
  let session = await attach(port, pages, LISTED_MS, "the window's page");
  // The attach under way after the page went away, and how often the page
  // was attached again.
  let again = null;
  let reattached = 0;
  let closed = false;
  let next = 1;

  const current = async () => {
    if (closed) throw new Error("the inspector was closed");
    if (session && !session.lost && session.target) return session;
    if (!again) {
      reattached += 1;
      session?.sock.close();
      session = null;
      // A failed attach stays failed: every evaluation after it names why.
      again = attach(port, pages, BACK_MS, "the window's page attached again").then((s) => {
        session = s;
        again = null;
        return s;
      });
    }
    return again;
  };

  const evaluate = async (expression, ms = ANSWER_MS) => {
    const s = await current();
    const id = next++;
    let watch;
    const answer = new Promise((resolve, reject) => {
      s.waiting.set(id, { resolve, reject });
      watch = setInterval(() => {
        if (s.pids.every(running)) return;
        s.waiting.delete(id);
        const lost = pageGone(`the page's process ended before it answered (${s.pids.filter((p) => !running(p)).join(", ")})`);
        s.lost ??= lost;
        reject(lost);
      }, 250);
    });
    s.sock.send(
      JSON.stringify({
        id,
        method: "Target.sendMessageToTarget",
        params: { targetId: s.target, message: JSON.stringify({ id, method: "Runtime.evaluate", params: { expression, returnByValue: true } }) },
      }),
    );
    try {
      return await within(answer, ms, `the page's answer to ${expression.replace(/\s+/g, " ").slice(0, 60)}`);
    } catch (e) {
      // A page that let an answer lapse is attached anew for the next one.
      s.lost ??= e;
      throw e;
    } finally {
      clearInterval(watch);
      s.waiting.delete(id);
    }
  };

  // The answer is kept in the page until asked for: the inspector answers
  // an expression's value, not a promise's.
  let calls = 0;
  const invoke = async (cmd, args = {}) => {
    const id = JSON.stringify(`e2e-${calls++}`);
    await evaluate(
      `(() => { const box = (window.__e2eAnswers ??= {}); window.__VORLO_SHELL__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})` +
        `.then((value) => { box[${id}] = { ok: true, value }; }, (error) => { box[${id}] = { ok: false, error: String(error) }; }); return true; })()`,
    );
    const until = Date.now() + 60_000;
    while (Date.now() < until) {
      const answer = await evaluate(`(() => { const a = window.__e2eAnswers[${id}] ?? null; delete window.__e2eAnswers[${id}]; return a; })()`);
      if (answer) return answer;
      await sleep(100);
    }
    throw new Error(`${cmd}: no answer in the real window within 60 s`);
  };

  const close = () => {
    closed = true;
    session?.sock.close();
  };
  return { evaluate, invoke, close, reattached: () => reattached };
}
