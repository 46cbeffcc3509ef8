// The real window's page reached through WebKit's remote inspector: a debug
// build turns on the inspector, and WEBKIT_INSPECTOR_HTTP_SERVER makes WebKit
// serve it on a loopback port. `evaluate(expression)` runs an expression in
// the page and answers its value (JSON-clean values only); `invoke(cmd,
// args)` sends a command through the page's bridge and answers as the test
// shell's /invoke does ({ ok, value } or { ok: false, error }).
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { setTimeout as sleep } from "node:timers/promises";

// Playwright's own WebSocket client (node 20 has none built in).
const { ws: WebSocket } = createRequire(import.meta.url)("playwright-core/lib/utilsBundle");

export const inspectorEnv = (port) => ({ WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` });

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

// Connects to the first page the inspector lists; null when nothing listens
// on the port within `ms` (a release build has no inspector). Once the
// inspector answers, it is waited for until it lists the page, however slow
// the machine.
export async function inspectPage(port, ms = 30_000) {
  const end = Date.now() + ms;
  let answered = false;
  let path = null;
  while (!path && (answered || Date.now() < end)) {
    const listing = await fetch(`http://127.0.0.1:${port}/`).then((r) => r.text(), () => null);
    answered ||= listing !== null;
    path = /\/socket\/\d+\/\d+\/WebPage/.exec(listing ?? "")?.[0] ?? null;
    if (!path) await sleep(500);
  }
  if (!path) return null;
  const sock = new WebSocket(`ws://127.0.0.1:${port}${path}`);
  await new Promise((resolve, reject) => (sock.once("open", resolve), sock.once("error", reject)));
  // Nothing here waits on a clock: an evaluation ends with its answer, with
  // the page it was sent to going away, or with the socket; a test that
  // never gets one ends at its own overall limit.
  let target = null;
  let gone = null;
  let next = 1;
  const waiting = new Map();
  const forTarget = [];
  const fail = (error) => {
    gone = error;
    for (const w of waiting.values()) w.reject(error);
    waiting.clear();
    for (const w of forTarget.splice(0)) w.reject(error);
  };
  sock.on("close", () => fail(new Error("the inspector socket closed")));
  sock.on("error", (e) => fail(new Error(`the inspector socket failed: ${e.message}`)));
  sock.on("message", (data) => {
    const m = JSON.parse(String(data));
    if (m.method === "Target.targetCreated") {
      target = m.params.targetInfo.targetId;
      for (const w of forTarget.splice(0)) w.resolve();
    } else if (m.method === "Target.targetDestroyed") {
      if (m.params.targetId === target) target = null;
      // Evaluations sent to a page that went away get no answer.
      for (const [id, w] of waiting)
        if (w.target === m.params.targetId) {
          waiting.delete(id);
          w.reject(new Error("the page went away before it answered"));
        }
    } else if (m.method === "Target.dispatchMessageFromTarget") {
      const inner = JSON.parse(m.params.message);
      const w = waiting.get(inner.id);
      if (!w) return;
      waiting.delete(inner.id);
      if (inner.error) w.reject(new Error(inner.error.message));
      else if (inner.result.wasThrown) w.reject(new Error(`the page threw: ${inner.result.result.description ?? inner.result.result.value}`));
      else w.resolve(inner.result.result.value);
    }
  });
  const evaluate = async (expression) => {
    while (!target) {
      if (gone) throw gone;
      await new Promise((resolve, reject) => forTarget.push({ resolve, reject }));
    }
    if (gone) throw gone;
    const id = next++;
    const answer = new Promise((resolve, reject) => waiting.set(id, { resolve, reject, target }));
    sock.send(
      JSON.stringify({
        id,
        method: "Target.sendMessageToTarget",
        params: { targetId: target, message: JSON.stringify({ id, method: "Runtime.evaluate", params: { expression, returnByValue: true } }) },
      }),
    );
    return answer;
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
  return { evaluate, invoke, close: () => sock.close() };
}
