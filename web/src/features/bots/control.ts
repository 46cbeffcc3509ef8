// What the bot control bar offers and does for a signal bot: its buttons by
// state, the per-bot message line and busy mark (page-wide, for the whole
// session), and the start, stop, close and delete actions.
import { useSyncExternalStore } from "react";
import { t } from "../../i18n";
import { scheduleUndo } from "../../lib/undo";
import type { ButtonVariant } from "../../ui/Button";
import { refusalCode, botPath, displayNameKey, signalBotKey, type SignalBotRow } from "../../data/bots/rows";
import { refusalMessage, said, type ControlMessage, type LineText } from "../../data/bots/refusal";
import type { SignalBotsStore } from "../../data/bots/store";
import type { BotDeskStatus } from "../../data/bots/types";

// Messages and busy marks by bot key (or another line id).
const messages = new Map<string, ControlMessage>();
const busy = new Set<string>();
const listeners = new Set<() => void>();
let version = 0;

function publish(): void {
  version += 1;
  for (const l of [...listeners]) l();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function setControlMessage(key: string, message: ControlMessage | null): void {
  if (message) messages.set(key, message);
  else messages.delete(key);
  publish();
}

export const controlMessage = (key: string): ControlMessage | null => messages.get(key) ?? null;
export const isBotBusy = (key: string): boolean => busy.has(key);

export function useControlMessage(key: string): ControlMessage | null {
  return useSyncExternalStore(subscribe, () => messages.get(key) ?? null);
}

export function useBotBusy(key: string): boolean {
  return useSyncExternalStore(subscribe, () => busy.has(key));
}

/** Re-renders on any message or busy change (for lists that show many keys). */
export function useControlVersion(): number {
  return useSyncExternalStore(subscribe, () => version);
}

/** Runs one action per bot key at a time; a second one while busy is dropped. */
export async function runExclusive(key: string, action: () => Promise<unknown>): Promise<void> {
  if (busy.has(key)) return;
  busy.add(key);
  publish();
  try {
    await action();
  } finally {
    busy.delete(key);
    publish();
  }
}

/** For tests: forget every message and mark. */
export function resetControls(): void {
  messages.clear();
  busy.clear();
  publish();
}

export type ControlButtonId = "pause" | "start" | "stopClose" | "delete";

export interface ControlButton {
  id: ControlButtonId;
  label: string;
  tip: string;
  variant: ButtonVariant;
  disabled: boolean;
}

export interface SignalBarOptions {
  storeBusy: boolean;
  keyBusy: boolean;
  /** The page's own start: label and, when it cannot start, why. */
  startLabel?: string;
  startBlockedReason?: string;
}

/** The buttons of a signal row, destructive ones last. */
export function signalButtons(row: SignalBotRow, o: SignalBarOptions): ControlButton[] {
  const off = o.storeBusy || o.keyBusy;
  const needsArm = row.live && !row.armed;
  const out: ControlButton[] = [];
  if (row.running) {
    out.push({ id: "pause", label: t("botControl.pause"), tip: t("botControl.pauseTip"), variant: "secondary", disabled: off });
  } else if (!row.retired) {
    out.push({
      id: "start",
      label: o.startLabel ?? (needsArm ? t("botControl.armAndStart") : t("botControl.start")),
      tip: o.startBlockedReason ?? (needsArm ? t("botControl.armTip") : t("botControl.startTip")),
      variant: needsArm || o.startLabel ? "danger" : "primary",
      disabled: off || o.startBlockedReason !== undefined,
    });
  }
  if (row.openPositions > 0) {
    out.push({
      id: "stopClose",
      label: t("botControl.stopClose", { count: row.openPositions }),
      tip: row.live ? t("botControl.stopCloseLiveTip") : t("botControl.stopCloseTip"),
      variant: "danger",
      disabled: off,
    });
  } else if (row.config) {
    out.push({
      id: "delete",
      label: row.live ? t("botControl.paperAndDelete") : t("botControl.delete"),
      tip: row.live ? t("botControl.paperAndDeleteTip") : t("botControl.deleteTip"),
      variant: "ghost",
      disabled: off,
    });
  }
  return out;
}

export const rowDisplayName = (row: SignalBotRow): string => row.name ?? t(displayNameKey(row));

export interface SignalActionEnv {
  desk: Pick<SignalBotsStore, "start" | "stop" | "closePosition" | "setLive" | "remove"> & { status: BotDeskStatus };
  /** Opens the arming flow; without it a start that needs arming says so with a link to the bot. */
  arm?: (row: SignalBotRow) => void | Promise<void>;
  /** The page's own start: null, an error string, or "handled". */
  pageStart?: () => Promise<string | null>;
  /** Where the page is, and how to leave it when the bot goes. */
  currentPath?: () => string;
  navigate?: (path: string) => void;
}

const okMessage = (text: LineText): ControlMessage => ({ tone: "ok", text });

async function armOrSay(row: SignalBotRow, env: SignalActionEnv, key: string): Promise<void> {
  if (env.arm) await env.arm(row);
  else setControlMessage(key, refusalMessage("liveArmRequired", botPath(key)));
}

export function signalStart(row: SignalBotRow, env: SignalActionEnv): Promise<void> {
  const key = signalBotKey(row);
  return runExclusive(key, async () => {
    setControlMessage(key, null);
    const block = row.startBlockKey;
    if (block && block !== "botsList.blocked.liveArm" && !env.pageStart) {
      const toRisk = block === "botsList.blocked.killSwitch" || block === "botsList.blocked.tradingBlocked";
      setControlMessage(key, {
        tone: "error",
        text: said(block),
        link: toRisk ? { to: "/risk", label: said("botControl.fix.risk") } : { to: botPath(key), label: said("botControl.fix.settings") },
      });
      return;
    }
    if (row.live && !row.armed && !env.pageStart) {
      await armOrSay(row, env, key);
      return;
    }
    const err = env.pageStart ? await env.pageStart() : await env.desk.start(row.kind);
    if (err === "handled") return;
    if (err === null) setControlMessage(key, okMessage(said("botControl.running")));
    else if (refusalCode(err) === "liveArmRequired") await armOrSay(row, env, key);
    else setControlMessage(key, refusalMessage(err, botPath(key)));
  });
}

export function signalStop(row: SignalBotRow, env: SignalActionEnv): Promise<void> {
  const key = signalBotKey(row);
  return runExclusive(key, async () => {
    setControlMessage(key, null);
    const err = await env.desk.stop(row.kind);
    if (err !== null) setControlMessage(key, refusalMessage(err, botPath(key)));
    else setControlMessage(key, okMessage(said(row.openPositions > 0 ? "botControl.pausedKeepsPositions" : "botControl.stopped")));
  });
}

/** Stops the bot, then closes its open positions one after another in the status's order. */
export function signalClose(row: SignalBotRow, env: SignalActionEnv): Promise<void> {
  const key = signalBotKey(row);
  return runExclusive(key, async () => {
    setControlMessage(key, null);
    if (row.running) {
      const err = await env.desk.stop(row.kind);
      if (err !== null) {
        setControlMessage(key, refusalMessage(err, botPath(key)));
        return;
      }
    }
    const open = env.desk.status.openPositions.filter((p) => p.botKind === row.kind);
    const failures: string[] = [];
    let closed = 0;
    for (const p of open) {
      const err = await env.desk.closePosition(p.signalId, row.kind);
      if (err === null) closed += 1;
      else failures.push(`${p.symbol}: ${err}`);
    }
    const text = () => t("botControl.closedCount", { closed, count: open.length }) + (row.live && closed > 0 ? ` ${t("botControl.exchangeOrdersCancelled")}` : "");
    setControlMessage(key, failures.length ? { tone: "error", text, items: failures.map((f) => ({ text: f, ok: false })) } : okMessage(text));
  });
}

/** Queues the deletion for the undo delay; a live bot goes back to paper first when it commits. */
export function signalDelete(row: SignalBotRow, env: SignalActionEnv): Promise<void> {
  const key = signalBotKey(row);
  return runExclusive(key, async () => {
    setControlMessage(key, null);
    if (row.openPositions > 0) {
      setControlMessage(key, {
        tone: "error",
        text: () => t("botControl.deleteFailed", { name: rowDisplayName(row), reason: t("botControl.deleteHoldsPositions") }),
      });
      return;
    }
    const unreadable = Array.isArray(env.desk.status.liveUnreadable) ? (env.desk.status.liveUnreadable as unknown[]) : [];
    if (unreadable.some((d) => typeof d === "string" && d.trim().split(/\s+/)[0] === row.kind)) {
      setControlMessage(key, refusalMessage("deleteCheckFailed", botPath(key)));
      return;
    }
    const wasRunning = row.running;
    if (wasRunning) {
      const err = await env.desk.stop(row.kind);
      if (err !== null) {
        setControlMessage(key, refusalMessage(err, botPath(key)));
        return;
      }
    }
    let toPaper = false;
    scheduleUndo({
      id: key,
      name: rowDisplayName(row),
      commit: async () => {
        if (row.live) {
          const err = await env.desk.setLive(row.kind, false, "", null);
          if (err !== null) return err;
          toPaper = true;
        }
        const [failed] = await env.desk.remove([row.kind]);
        if (!failed) return null;
        return toPaper ? t("botControl.paperNowStopped", { reason: failed.text }) : failed.text;
      },
      restore: async () => {
        if (!wasRunning || toPaper) return;
        const err = await env.desk.start(row.kind);
        if (err !== null) setControlMessage(key, refusalMessage(err, botPath(key)));
      },
    });
    if (env.currentPath?.() === botPath(key)) env.navigate?.("/bots");
  });
}
