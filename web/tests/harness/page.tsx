// What the page tests share: React's act environment, the English
// catalogue, a page mounted inside the workspace providers, and the
// clean-up after each test.
import type { ReactNode } from "react";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { beforeAll, expect, vi } from "vitest";
import { lineText, type ControlMessage, type LineText } from "../../src/data/bots/refusal";
import type { MembershipStore } from "../../src/data/membership/store";
import type { VaultStore } from "../../src/data/vault/store";
import { invokeCommand } from "../../src/bridge/bridge";
import { DeskProvider } from "../../src/data/workspace/context";
import { i18n, initCatalogue } from "../../src/i18n";
import { resetRouter, startRouter } from "../../src/router/router";
import { installFakeShell, type FakeShell } from "../fakeShell";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/**
 * Starts the catalogue in English before the file's tests; with `loadShell`,
 * also loads the shell's command module, which loads on first use, so that a
 * file faking the clock finds it loaded.
 */
export function inEnglish(loadShell = false): void {
  beforeAll(async () => {
    window.localStorage.setItem("ovald-fenu-lang", "en");
    await initCatalogue();
    if (!loadShell) return;
    const warm = installFakeShell({ app_version: "0.4.0" });
    await invokeCommand("app_version");
    warm.remove();
  });
}

/**
 * How long a wait may last before it gives up: only a safety net, so that a
 * wait for something that never comes fails with its own message before the
 * test's timeout. A pass never depends on it; on a loaded machine renders and
 * module loads simply take longer.
 */
export const WAIT_LIMIT_MS = 120_000;

/**
 * A wait that lets timers and renders run, a tick of `tickMs` at a time, until
 * `until` holds; with `mustHold`, a wait that runs out fails the test. Where a
 * test fakes setTimeout, each tick moves the clock on instead of sleeping, and
 * lets the real one run a moment for what the faked one can't hurry, such as a
 * module load.
 */
const realSetTimeout = globalThis.setTimeout;
const realNow = Date.now;
export function settler(tickMs: number, mustHold = false) {
  return async (until: () => boolean) => {
    const deadline = realNow() + WAIT_LIMIT_MS;
    while (!until() && realNow() < deadline) {
      await act(async () => {
        const faked = globalThis.setTimeout !== realSetTimeout;
        if (faked) await vi.advanceTimersByTimeAsync(tickMs);
        await new Promise((r) => realSetTimeout(r, faked ? 1 : tickMs));
      });
    }
    if (mustHold) expect(until()).toBe(true);
  };
}

/** `vi.waitFor` with the harness's safety net in place of its 1 s limit. */
export function waitFor<T>(check: () => T | Promise<T>): Promise<T> {
  return vi.waitFor(check, { timeout: WAIT_LIMIT_MS, interval: 10 });
}

/**
 * A condition for a `settler` wait: the page made no new shell call in
 * `ticks` checks in a row, so its loads have come back and been drawn.
 */
export function quiet(fake: FakeShell, ticks = 3): () => boolean {
  let last = -1;
  let same = 0;
  return () => {
    const n = fake.calls.length;
    same = n === last ? same + 1 : 0;
    last = n;
    return same >= ticks;
  };
}

/**
 * A condition for a wait: the page listens for `event`. The page subscribes
 * through a module it loads on first use, so an event sent before this holds
 * reaches no one.
 */
export function listening(fake: FakeShell, event: string): () => boolean {
  return () => (fake.listeners.get(event)?.size ?? 0) > 0;
}

/** Sets the window's hash and starts the router there. */
/** Sets an input's value as a user's typing does, so React's change handler sees it. */
export async function typeInto(input: HTMLInputElement, value: string): Promise<void> {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

export function routeTo(hash: string): void {
  window.location.hash = hash;
  startRouter(hash);
}

/** The workspace providers around a page, with stand-in stores. */
function InDesk({ vault, membership = {} as MembershipStore, children }: { vault: VaultStore; membership?: MembershipStore; children: ReactNode }) {
  return (
    <I18nextProvider i18n={i18n}>
      <DeskProvider membership={membership} vault={vault}>
        {children}
      </DeskProvider>
    </I18nextProvider>
  );
}

/** Renders `node` into `host` on a new root. */
export async function renderInto(host: HTMLElement, node: ReactNode): Promise<Root> {
  const root = createRoot(host);
  await act(async () => root.render(node));
  return root;
}

/** Renders `node` with the catalogue only. */
export function renderTranslated(host: HTMLElement, node: ReactNode): Promise<Root> {
  return renderInto(host, <I18nextProvider i18n={i18n}>{node}</I18nextProvider>);
}

/** Renders a page inside the workspace providers. */
export function renderInDesk(host: HTMLElement, node: ReactNode, vault: VaultStore, membership?: MembershipStore): Promise<Root> {
  return renderInto(
    host,
    <InDesk vault={vault} membership={membership}>
      {node}
    </InDesk>,
  );
}

/** What an afterEach undoes: the mounted root, its host, the fake shell and the router. */
export async function tearDown(root: Root | null, host: HTMLElement | null | undefined, fake: FakeShell | null | undefined): Promise<void> {
  if (root) await act(async () => root.unmount());
  host?.remove();
  fake?.remove();
  resetRouter();
}

/** What the workspace polls, answered as a desk with nothing in it; a test spreads it first and overrides what it needs. */
export const QUIET_DESK: Record<string, unknown> = {
  strategy_list: [],
  strategy_risk_get: null,
  strategy_notes: [],
  strategy_pnl: { totals: null, recent: [] },
  strategy_live_status: [],
  riskview_get: null,
  get_health_snapshot: null,
  foreign_fill_status: null,
  risk_get: null,
  exchange_list: [{ id: "binance", name: "Binance", supportsFutures: true }],
  get_endpoints: null,
  app_version: "0.4.0",
  vault_touch: null,
};

/** A message line with every text written in the language in force, as the line shows it. */
export function written(m: ControlMessage | null): Record<string, unknown> | null {
  if (!m) return null;
  const link = (l?: { to: string; label: LineText }) => (l ? { to: l.to, label: lineText(l.label) } : undefined);
  const out: Record<string, unknown> = { tone: m.tone, text: lineText(m.text) };
  if (m.link) out.link = link(m.link);
  if (m.undo) out.undo = { label: lineText(m.undo.label), run: m.undo.run };
  if (m.items) out.items = m.items.map((i) => ({ text: lineText(i.text), ...(i.ok !== undefined ? { ok: i.ok } : {}), ...(i.link ? { link: link(i.link) } : {}) }));
  return out;
}
