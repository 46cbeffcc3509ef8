// Strategy bots and real money: the store of live views, the buttons of the
// strategy control bar with their actions (start, pause, close, delete with
// undo), and the arming sequence with its LIVE dialog.
import { useCallback, useMemo, useRef, useState, type ReactNode } from "react";
import { rawErrorText } from "../../bridge/errors";
import { hasKey, t } from "../../i18n";
import { formatPrice, formatSignedUsdt } from "../../lib/format";
import { useAlive } from "../../lib/poll";
import { scheduleUndo } from "../../lib/undo";
import { navigate, navState } from "../../router/router";
import { runExclusive, setControlMessage, type ControlButton, type ControlButtonId } from "../bots";
import { refusalMessage, refusalText, said, type ControlMessage, type LineText } from "../../data/bots/refusal";
import { botPath, LIST_STATE_KEYS, refusalCode, strategyListState, type Pill } from "../../data/bots/rows";
import { exchangeName } from "../../data/exchange/store";
import * as api from "../../data/strategy/api";
import type { LiveView, StrategyBotView } from "../../data/strategy/types";
import { useDeskContext, type DeskContextValue } from "../../data/workspace/context";
import { LiveTermsDialog } from "./LiveTerms";
import { isVenueOpen, liveReadiness, readinessMessage, tradeKeyVenues } from "./rules";
import type { LiveTerms, ReadinessItem, StrategyLiveView } from "./types";

export const HELD_CODE = "liveKeyReplacedHeld";

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

/** Active: switched on, or still holding a real quantity. */
export const isActiveView = (v: Pick<LiveView, "enabled" | "realQty"> | null | undefined): boolean =>
  !!v && (v.enabled || (num(v.realQty) ?? 0) !== 0);

export interface StrategyLiveViews {
  views: StrategyLiveView[];
  loaded: boolean;
  liveIds: Set<string>;
  anyLive: boolean;
  viewFor: (botId: string) => StrategyLiveView | null;
  refresh: () => Promise<void>;
  setViews: (list: LiveView[]) => void;
}

/** The live views of the workspace (fetched at start and every 5 s; a failed fetch keeps the list). */
export function useStrategyLiveViews(): StrategyLiveViews {
  const { liveViews, refreshLiveViews, setLiveViews } = useDeskContext();
  return useMemo(() => {
    const views = (liveViews ?? []) as StrategyLiveView[];
    const byId = new Map(views.map((v) => [v.botId, v]));
    const liveIds = new Set(views.filter(isActiveView).map((v) => v.botId));
    return {
      views,
      loaded: liveViews !== null,
      liveIds,
      anyLive: liveIds.size > 0,
      viewFor: (id: string) => byId.get(id) ?? null,
      refresh: refreshLiveViews,
      setViews: setLiveViews,
    };
  }, [liveViews, refreshLiveViews, setLiveViews]);
}

type Bot = StrategyBotView;

const openCycleOf = (bot: Bot) => (bot.openCycle && typeof bot.openCycle === "object" ? bot.openCycle : null);

/** Needs arming: the mirror is on but not armed this session, and not halted. */
export const needsArm = (live: StrategyLiveView | null | undefined): boolean => !!live && live.enabled && !live.armed && !live.halted;

/** Never started: takes no cycles, has done none and has none open. */
export const neverStarted = (bot: Bot): boolean => !bot.acceptingNewCycles && !(num(bot.cyclesDone) ?? 0) && !openCycleOf(bot);

const heldAfterReset = (live: StrategyLiveView | null | undefined) => live?.halted === HELD_CODE;

const REDUCE_ONLY_REASONS = ["notArmed", "botStopped", "cycleReduceOnly"] as const;
const MIRROR_RESUMES = ["onArm", "onStart", "nextCycle", "nextCycleAfterArm", "nextCycleAfterStart"] as const;
export type ReduceOnlyReason = (typeof REDUCE_ONLY_REASONS)[number];
export type MirrorResumes = (typeof MIRROR_RESUMES)[number];

/** The cycle the mirror follows runs reduce-only on the exchange: why, and when mirroring resumes. */
export function reduceOnlyOf(live: StrategyLiveView | null | undefined): { reason: ReduceOnlyReason; resumes: MirrorResumes | null } | null {
  if (!live || !live.enabled || live.halted) return null;
  const reason = REDUCE_ONLY_REASONS.find((r) => r === live.reduceOnly);
  if (!reason) return null;
  return { reason, resumes: MIRROR_RESUMES.find((r) => r === live.mirrorResumes) ?? null };
}

/** The buttons of a strategy bot, destructive ones last. */
export function strategyButtons(bot: Bot, live: StrategyLiveView | null, keyBusy: boolean): ControlButton[] {
  const out: ControlButton[] = [];
  const arm = needsArm(live);
  const fresh = neverStarted(bot);
  if (bot.runState !== "dead") {
    if (bot.acceptingNewCycles) {
      out.push({ id: "pause", label: t("botControl.pause"), tip: t("liveMode.strategy.pauseTip"), variant: "secondary", disabled: keyBusy });
    } else {
      out.push({
        id: "start",
        label: arm ? t(fresh ? "liveMode.strategy.armStart" : "liveMode.strategy.armResume") : t(fresh ? "botControl.start" : "liveMode.strategy.resume"),
        tip: arm ? t("botControl.armTip") : t("botControl.startTip"),
        variant: "primary",
        disabled: keyBusy,
      });
    }
  }
  if (openCycleOf(bot)) {
    const held = heldAfterReset(live);
    out.push({
      id: "stopClose",
      label: t(held ? "liveMode.strategy.stopCloseAppOnly" : "liveMode.strategy.stopClose"),
      tip: held ? t("strategy.confirm.close.bodyHeld") : t(isActiveView(live) ? "liveMode.strategy.stopCloseLiveTip" : "liveMode.strategy.stopCloseTip"),
      variant: "danger",
      disabled: keyBusy,
    });
  } else {
    const active = isActiveView(live);
    out.push({
      id: "delete",
      label: t(active ? "botControl.paperAndDelete" : "botControl.delete"),
      tip: t(active ? "botControl.paperAndDeleteTip" : "botControl.deleteTip"),
      variant: "ghost",
      disabled: keyBusy,
    });
  }
  return out;
}

/** The state pill of a strategy bot. */
export function strategyPill(bot: Bot, live: StrategyLiveView | null): Pill {
  const state = strategyListState(bot, live);
  const reduced = state === "ended" || state === "halted" ? null : reduceOnlyOf(live);
  if (reduced)
    return {
      status: "closingOnly",
      labelKey: `liveMode.strategy.reduceOnly.pill.${reduced.reason}`,
      tipKey: reduced.resumes ? `liveMode.strategy.reduceOnly.resumes.${reduced.resumes}` : undefined,
    };
  switch (state) {
    case "ended":
      return { status: "dead", labelKey: LIST_STATE_KEYS.ended };
    case "halted":
      return { status: "error", labelKey: LIST_STATE_KEYS.halted };
    case "paused":
      return { status: "paused", labelKey: LIST_STATE_KEYS.paused };
    case "running":
      return { status: "running", labelKey: bot.runState === "inCycle" ? "liveMode.strategy.runningInCycle" : "liveMode.strategy.runningWaiting" };
    case "pausedAfterStop":
      return { status: "needsSetup", labelKey: LIST_STATE_KEYS.pausedAfterStop };
    case "needsArm":
      return { status: "needsSetup", labelKey: LIST_STATE_KEYS.needsArm };
    case "pausedOpen":
      return { status: "closingOnly", labelKey: LIST_STATE_KEYS.pausedOpen };
    default:
      return { status: "stopped", labelKey: LIST_STATE_KEYS.stopped, tipKey: reasonKey(bot.pauseReason) };
  }
}

/** The text key of why a stopped bot stays stopped (a refusal at start-up), when it has one. */
function reasonKey(reason: string | null | undefined): string | undefined {
  if (!reason) return undefined;
  return [`strategy.notes.${reason}`, `errors.${reason}`].find((k) => hasKey(k));
}

/** The venue a strategy bot's mirror sends to. */
export const viewVenue = (live: StrategyLiveView | null | undefined): string =>
  typeof live?.venue === "string" && live.venue ? live.venue : "binance";

/** The checklist before arming a strategy bot, with the held-position item when the vault was reset. */
export function strategyReadiness(ctx: Pick<DeskContextValue, "vault" | "desk" | "catalog">, live: StrategyLiveView) {
  const venue = viewVenue(live);
  const extra: ReadinessItem[] = heldAfterReset(live)
    ? [{ text: said("liveMode.strategy.heldReset"), ok: false, link: { to: "/positions?tab=exchange", label: said("botControl.fix.exchange") } }]
    : [];
  return liveReadiness({
    vaultUnlocked: ctx.vault.status.state === "unlocked",
    keyOk: tradeKeyVenues(ctx.vault.credentials).includes(venue),
    venueName: exchangeName(ctx.catalog.exchanges, venue),
    venueOk: isVenueOpen(ctx.desk.status, venue),
    tradingBlocked: !!ctx.desk.status.tradingBlocked,
    extra,
  });
}

const ok = (text: LineText): ControlMessage => ({ tone: "ok", text });

interface ArmDialog {
  bot: Bot;
  terms: LiveTerms;
}

export interface StrategyControls {
  buttons: (bot: Bot, keyBusy?: boolean) => ControlButton[];
  pill: (bot: Bot) => Pill;
  run: (bot: Bot, id: ControlButtonId) => Promise<void>;
  arm: (bot: Bot) => Promise<void>;
  /** The arming dialog: render it once where the bars are. */
  dialog: ReactNode;
}

/** The controls of every strategy bot on a page (one arming dialog for all of them). */
export function useStrategyControls(): StrategyControls {
  const ctx = useDeskContext();
  const ctxRef = useRef(ctx);
  ctxRef.current = ctx;
  const views = useStrategyLiveViews();
  const viewsRef = useRef(views);
  viewsRef.current = views;
  const alive = useAlive();
  const [open, setOpen] = useState<ArmDialog | null>(null);
  const [confirming, setConfirming] = useState(false);

  const arm = useCallback(
    async (bot: Bot) => {
      const key = bot.id;
      setControlMessage(key, null);
      const live = viewsRef.current.viewFor(bot.id);
      if (!live) {
        setControlMessage(key, refusalMessage("botNotLive", botPath(key)));
        return;
      }
      const ready = strategyReadiness(ctxRef.current, live);
      if (!ready.ready) {
        setControlMessage(key, readinessMessage(ready));
        return;
      }
      try {
        const detail = await api.strategyDetail(bot.id);
        const terms = await api.strategyLiveTerms(detail?.config, viewVenue(live));
        if (!alive()) return;
        setOpen({ bot, terms });
        setControlMessage(key, { tone: "info", text: said("liveMode.signal.typeLive") });
      } catch (err) {
        setControlMessage(key, refusalMessage(rawErrorText(err, "liveExchangeCheckFailed"), botPath(key)));
      }
    },
    [alive],
  );

  const confirm = useCallback(
    (word: string) => {
      const o = open;
      if (!o) return;
      const key = o.bot.id;
      void runExclusive(key, async () => {
        setConfirming(true);
        try {
          try {
            viewsRef.current.setViews(await api.strategyArmLive(o.bot.id, word, o.terms.marginAtRiskUsdt));
          } catch (err) {
            if (alive()) setOpen(null);
            setControlMessage(key, refusalMessage(rawErrorText(err, "liveExchangeCheckFailed"), botPath(key)));
            return;
          }
          if (alive()) setOpen(null);
          const err = await ctxRef.current.strategy.act(o.bot.id, "start");
          if (err !== null) setControlMessage(key, refusalMessage(err, botPath(key)));
          else setControlMessage(key, ok(said("liveMode.signal.armed")));
        } finally {
          if (alive()) setConfirming(false);
        }
      });
    },
    [open, alive],
  );

  const cancel = useCallback(() => {
    if (!open) return;
    setControlMessage(open.bot.id, null);
    setOpen(null);
  }, [open]);

  const start = useCallback(
    (bot: Bot) =>
      runExclusive(bot.id, async () => {
        setControlMessage(bot.id, null);
        if (needsArm(viewsRef.current.viewFor(bot.id))) {
          await arm(bot);
          return;
        }
        const err = await ctxRef.current.strategy.act(bot.id, "start");
        if (err === null) setControlMessage(bot.id, ok(said("botControl.running")));
        else if (refusalCode(err) === "liveArmRequired") await arm(bot);
        else setControlMessage(bot.id, refusalMessage(err, botPath(bot.id)));
      }),
    [arm],
  );

  const stop = useCallback(
    (bot: Bot) =>
      runExclusive(bot.id, async () => {
        setControlMessage(bot.id, null);
        const err = await ctxRef.current.strategy.act(bot.id, "stop");
        if (err !== null) setControlMessage(bot.id, refusalMessage(err, botPath(bot.id)));
        else setControlMessage(bot.id, ok(said(openCycleOf(bot) ? "liveMode.strategy.pausedCycle" : "botControl.stopped")));
      }),
    [],
  );

  const close = useCallback(
    (bot: Bot) =>
      runExclusive(bot.id, async () => {
        setControlMessage(bot.id, null);
        const wasLive = isActiveView(viewsRef.current.viewFor(bot.id));
        const cycle = openCycleOf(bot) as { seq?: unknown } | null;
        const seq = num(cycle?.seq) ?? (num(bot.cyclesDone) ?? 0) + 1;
        const mark = num(bot.markPrice);
        const err = await ctxRef.current.strategy.act(bot.id, "close");
        if (err !== null) {
          setControlMessage(bot.id, refusalMessage(err, botPath(bot.id)));
          return;
        }
        // Written when shown: the prices and the net in the language then in force.
        const parts: (() => string)[] = [() => t("liveMode.strategy.closedCycle", { seq, price: mark === null ? "—" : formatPrice(mark) })];
        if (!wasLive) {
          try {
            const cycles = await api.strategyCycles(bot.id, 5);
            const c = (Array.isArray(cycles) ? cycles : []).find((x) => x.seq === seq && num(x.closedAt) !== null);
            if (c) {
              const net = (num(c.realizedQuote) ?? 0) - (num(c.feesQuote) ?? 0) - (num(c.fundingQuote) ?? 0);
              parts.push(() => t("liveMode.strategy.closedNet", { pnl: formatSignedUsdt(net) }));
            }
          } catch {
            // The close stands; only its net is not known yet.
          }
        } else {
          parts.push(said("liveMode.strategy.closedLive"));
        }
        setControlMessage(bot.id, ok(() => parts.map((p) => p()).join(" ")));
      }),
    [],
  );

  const remove = useCallback(
    (bot: Bot) =>
      runExclusive(bot.id, async () => {
        const key = bot.id;
        setControlMessage(key, null);
        const live = viewsRef.current.viewFor(bot.id);
        if ((num(live?.realQty) ?? 0) !== 0) {
          setControlMessage(key, refusalMessage("liveCloseFirst", botPath(key)));
          return;
        }
        if (openCycleOf(bot)) {
          setControlMessage(key, { tone: "error", text: said("liveMode.strategy.deleteCycleOpen") });
          return;
        }
        const wasAccepting = bot.acceptingNewCycles;
        if (wasAccepting) {
          const err = await ctxRef.current.strategy.act(bot.id, "stop");
          if (err !== null) {
            setControlMessage(key, refusalMessage(err, botPath(key)));
            return;
          }
        }
        const wasActive = isActiveView(live);
        let switched = false;
        scheduleUndo({
          id: key,
          name: bot.name,
          commit: async () => {
            try {
              const detail = await api.strategyDetail(bot.id);
              const v = detail?.view;
              if (v && (v.acceptingNewCycles || openCycleOf(v))) return t("liveMode.strategy.keptRunning");
              if (wasActive) {
                viewsRef.current.setViews(await api.strategySetLive(bot.id, false, "", null, null));
                switched = true;
              }
              await api.strategyArchive(bot.id);
              void ctxRef.current.strategy.refresh();
              return null;
            } catch (err) {
              const reason = refusalText(rawErrorText(err, "botUnknown"));
              return switched ? t("botControl.paperNowStopped", { reason }) : reason;
            }
          },
          restore: async () => {
            if (wasAccepting && !switched) {
              const err = await ctxRef.current.strategy.act(bot.id, "start");
              if (err !== null) setControlMessage(key, refusalMessage(err, botPath(key)));
            }
            await ctxRef.current.strategy.refresh();
          },
        });
        if (navState().route.path.startsWith(botPath(key))) navigate(`/bots/${bot.kind}`);
      }),
    [],
  );

  const run = useCallback(
    (bot: Bot, id: ControlButtonId) => (id === "start" ? start(bot) : id === "pause" ? stop(bot) : id === "stopClose" ? close(bot) : remove(bot)),
    [start, stop, close, remove],
  );

  const buttons = useCallback((bot: Bot, keyBusy = false) => strategyButtons(bot, views.viewFor(bot.id), keyBusy), [views]);
  const pill = useCallback((bot: Bot) => strategyPill(bot, views.viewFor(bot.id)), [views]);

  const name = open?.bot.name ?? "";
  const dialog = (
    <LiveTermsDialog
      terms={open?.terms ?? null}
      title={t("liveMode.strategy.armTitle", { name })}
      note={t("liveMode.signal.restartNote")}
      confirmLabel={t(open && neverStarted(open.bot) ? "liveMode.strategy.armStart" : "liveMode.strategy.armResume")}
      busy={confirming}
      onConfirm={confirm}
      onCancel={cancel}
    />
  );

  return { buttons, pill, run, arm, dialog };
}

/** The text of a halt or pause code: its note when there is one, else its error text. */
export function noteText(code: string): string {
  const c = refusalCode(code);
  return c && hasKey(`strategy.notes.${c}`) ? t(`strategy.notes.${c}`) : refusalText(code);
}
