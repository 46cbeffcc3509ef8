// The real window's page reached through WebKit's remote inspector: a debug
// build turns on the inspector, and WEBKIT_INSPECTOR_HTTP_SERVER makes WebKit
// serve it on a loopback port. `evaluate(expression)` runs an expression in
// the page and answers its value (JSON-clean values only).
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { setTimeout as sleep } from "node:timers/promises";
import { withTimeout } from "./lib.mjs";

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

// Connects to the first page the inspector lists; null when none is listed
// within `ms` (a release build has no inspector).
export async function inspectPage(port, ms = 30_000) {
  const end = Date.now() + ms;
  let path = null;
  while (!path && Date.now() < end) {
    const listing = await fetch(`http://127.0.0.1:${port}/`).then((r) => r.text(), () => "");
    path = /\/socket\/\d+\/\d+\/WebPage/.exec(listing)?.[0] ?? null;
    if (!path) await sleep(500);
  }
  if (!path) return null;
  const sock = new WebSocket(`ws://127.0.0.1:${port}${path}`);
  await withTimeout(new Promise((resolve, reject) => (sock.once("open", resolve), sock.once("error", reject))), 10_000, "the inspector socket");
  let target = null;
  let next = 1;
  const waiting = new Map();
  sock.on("message", (data) => {
    const m = JSON.parse(String(data));
    if (m.method === "Target.targetCreated") target = m.params.targetInfo.targetId;
    else if (m.method === "Target.targetDestroyed" && m.params.targetId === target) target = null;
    else if (m.method === "Target.dispatchMessageFromTarget") {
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
    const until = Date.now() + 15_000;
    while (!target && Date.now() < until) await sleep(100);
    if (!target) throw new Error("the inspector lists no page");
    const id = next++;
    const answer = new Promise((resolve, reject) => waiting.set(id, { resolve, reject }));
    sock.send(
      JSON.stringify({
        id,
        method: "Target.sendMessageToTarget",
        params: { targetId: target, message: JSON.stringify({ id, method: "Runtime.evaluate", params: { expression, returnByValue: true } }) },
      }),
    );
    return withTimeout(answer, 15_000, "the page's answer");
  };
  return { evaluate, close: () => sock.close() };
}
