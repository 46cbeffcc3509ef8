// Real money for a signal bot: the reasons Live is not available, the arming
// sequence (readiness, terms, typed LIVE, arm, start) and the page's control
// object for the Mode panel.
import { useCallback, useMemo, useRef, useState, type ReactNode } from "react";
import { errorText, rawErrorText } from "../../bridge/errors";
import { t } from "../../i18n";
import { useAlive } from "../../lib/poll";
import type { FactRow } from "../../ui/Panel";
import * as botApi from "../bots/api";
import { runExclusive, setControlMessage, useControlMessage } from "../bots/control";
import { lineText, refusalMessage, said } from "../bots/refusal";
import { botPath, isLiveConfig } from "../bots/rows";
import type { BotConfig, BotDeskStatus, BotKind, OpenPositionView } from "../bots/types";
import { exchangeName } from "../exchange/store";
import { useDeskContext, type DeskContextValue } from "../workspace/context";
import { LiveTermsDialog } from "./LiveTerms";
import { FUTURES_KINDS, isHeldPosition, isLiveVenue, isTestnetBuild, isVenueOpen, liveBlockers, liveReadiness, readinessMessage, tradeKeyVenues } from "./rules";
import type { LiveTerms, ReadinessItem } from "./types";

const RETIRED: readonly BotKind[] = ["futures", "spot", "pump"];

/** The key of a signal kind's message and busy mark (its row id). */
export const signalKey = (kind: BotKind): string => (RETIRED.includes(kind) ? `signal-${kind}` : kind);

/** The venue a signal configuration sends to: its exchange, Binance when none. */
export const signalVenue = (config: BotConfig | null | undefined): string =>
  typeof config?.exchangeId === "string" && config.exchangeId ? config.exchangeId : "binance";

const savedConfig = (s: BotDeskStatus, kind: BotKind): BotConfig | null => {
  const c = s[kind];
  return c && typeof c === "object" ? (c as BotConfig) : null;
};

interface SignalFacts {
  venue: string;
  venueName: string;
  futures: boolean;
  keyOk: boolean;
  venueOk: boolean;
  vaultUnlocked: boolean;
  tradingBlocked: boolean;
  holdsPaper: boolean;
}

function signalFacts(ctx: DeskContextValue, kind: BotKind): SignalFacts {
  const s = ctx.desk.status;
  const venue = signalVenue(savedConfig(s, kind));
  return {
    venue,
    venueName: exchangeName(ctx.catalog.exchanges, venue),
    futures: FUTURES_KINDS.includes(kind) && isLiveVenue(venue),
    keyOk: tradeKeyVenues(ctx.vault.credentials).includes(venue),
    venueOk: isVenueOpen(s, venue),
    vaultUnlocked: ctx.vault.status.state === "unlocked",
    tradingBlocked: !!s.tradingBlocked,
    holdsPaper: (s.openPositions ?? []).some((p) => p.botKind === kind && !p.live),
  };
}

/** Why this kind cannot go Live now (empty when it can). */
export function signalBlockers(ctx: DeskContextValue, kind: BotKind): string[] {
  const f = signalFacts(ctx, kind);
  return liveBlockers({
    futures: f.futures,
    keyOk: f.keyOk,
    venueOk: f.venueOk,
    venueName: f.venueName,
    tradingBlocked: f.tradingBlocked,
    extra: f.holdsPaper ? [t("liveMode.blockers.paperPositions")] : [],
  });
}

interface OpenTerms {
  kind: BotKind;
  terms: LiveTerms;
  savedLive: boolean;
}

export interface SignalArming {
  /** Arm and start a live, unarmed bot: readiness, terms, then the dialog. */
  arm: (kind: BotKind) => Promise<void>;
  /** Save the page's configuration, then show the terms. */
  startLive: (kind: BotKind, config: BotConfig) => Promise<void>;
  dialog: ReactNode;
}

/** The arming sequence and its dialog, for any signal kind (the lists use it with no extra rows). */
export function useSignalArming(extraRows?: readonly FactRow[]): SignalArming {
  const ctx = useDeskContext();
  const ctxRef = useRef(ctx);
  ctxRef.current = ctx;
  const alive = useAlive();
  const [open, setOpen] = useState<OpenTerms | null>(null);
  const [confirming, setConfirming] = useState(false);

  const showTerms = useCallback(
    async (kind: BotKind, savedLive: boolean) => {
      const key = signalKey(kind);
      try {
        const terms = await botApi.botLiveTerms(kind);
        if (!alive()) return;
        setOpen({ kind, terms, savedLive });
        setControlMessage(key, { tone: "info", text: said("liveMode.signal.typeLive") });
      } catch (err) {
        setControlMessage(key, refusalMessage(rawErrorText(err, "liveExchangeCheckFailed"), botPath(key)));
      }
    },
    [alive],
  );

  const arm = useCallback(
    async (kind: BotKind) => {
      const key = signalKey(kind);
      setControlMessage(key, null);
      const c = ctxRef.current;
      const f = signalFacts(c, kind);
      const extra: ReadinessItem[] = f.holdsPaper
        ? [{ text: said("liveMode.blockers.paperPositions"), ok: false, link: { to: "/positions", label: said("liveMode.ready.openPositions") } }]
        : [];
      const ready = liveReadiness({
        vaultUnlocked: f.vaultUnlocked,
        keyOk: f.keyOk,
        venueName: f.venueName,
        venueOk: f.venueOk,
        tradingBlocked: f.tradingBlocked,
        extra,
      });
      if (!ready.ready) {
        setControlMessage(key, readinessMessage(ready));
        return;
      }
      await showTerms(kind, isLiveConfig(savedConfig(c.desk.status, kind)));
    },
    [showTerms],
  );

  const startLive = useCallback(
    async (kind: BotKind, config: BotConfig) => {
      const key = signalKey(kind);
      setControlMessage(key, null);
      const c = ctxRef.current;
      const savedLive = isLiveConfig(savedConfig(c.desk.status, kind));
      const err = await c.desk.configure(config);
      if (err !== null) {
        setControlMessage(key, refusalMessage(err, botPath(key)));
        return;
      }
      await showTerms(kind, savedLive);
    },
    [showTerms],
  );

  const confirm = useCallback(
    (word: string) => {
      const o = open;
      if (!o) return;
      const key = signalKey(o.kind);
      void runExclusive(key, async () => {
        setConfirming(true);
        try {
          try {
            await botApi.botSetLive(o.kind, true, word, o.terms.marginAtRiskUsdt);
          } catch (err) {
            if (alive()) setOpen(null);
            setControlMessage(key, refusalMessage(rawErrorText(err, t("liveMode.signal.changeFailed")), botPath(key)));
            return;
          }
          if (alive()) setOpen(null);
          const err = await ctxRef.current.desk.start(o.kind);
          if (err !== null) setControlMessage(key, refusalMessage(err, botPath(key)));
          else setControlMessage(key, { tone: "ok", text: said("liveMode.signal.armed") });
        } finally {
          if (alive()) setConfirming(false);
        }
      });
    },
    [open, alive],
  );

  const cancel = useCallback(() => {
    if (!open) return;
    setControlMessage(signalKey(open.kind), null);
    setOpen(null);
  }, [open]);

  const testnet = isTestnetBuild(ctx.desk.loaded, ctx.desk.status);
  const bot = open ? t(`bots.kind.${open.kind}`) : "";
  const dialog = (
    <LiveTermsDialog
      terms={open?.terms ?? null}
      title={
        open?.savedLive
          ? t("liveMode.signal.armTitle", { bot })
          : t(testnet ? "liveMode.signal.goLiveTitleTestnet" : "liveMode.signal.goLiveTitle", { bot })
      }
      note={t("liveMode.signal.restartNote")}
      confirmLabel={t(testnet ? "liveMode.signal.startTestnet" : "liveMode.signal.startReal")}
      busy={ctx.desk.busy || confirming}
      extraRows={extraRows}
      onConfirm={confirm}
      onCancel={cancel}
    />
  );
  return { arm, startLive, dialog };
}

/** A real position of the bot, and whether it is only held after a vault reset. */
export interface RealPosition extends OpenPositionView {
  held: boolean;
}

/** What the Mode panel of a signal bot page works with. */
export interface SignalLiveControl {
  pilotLeft: number;
  onEndPilot: () => Promise<string | null>;
  blockers: string[];
  onStartLive: (config: BotConfig) => Promise<void>;
  onToPaper: () => Promise<string | null>;
  realPositions: RealPosition[];
  onCloseAndPaper: () => Promise<string | null>;
  testnet: boolean;
  /** The bot's message while it is an error. */
  error: string | null;
}

export interface SignalLive {
  control: SignalLiveControl;
  dialog: ReactNode;
  armAndStart: () => Promise<void>;
}

function pilotLeftOf(s: BotDeskStatus, kind: BotKind): number {
  const v = kind === "tradingview" ? s.tradingviewPilotLeft : kind === "pine" ? s.pinePilotLeft : s.pilotLeft;
  return typeof v === "number" && Number.isFinite(v) ? v : 0;
}

/** The live side of a TradingView or Pine page (and of the retired kinds on their detail page). */
export function useSignalLive(kind: BotKind, extraRows?: readonly FactRow[]): SignalLive {
  const ctx = useDeskContext();
  const { desk } = ctx;
  const arming = useSignalArming(extraRows);
  const message = useControlMessage(signalKey(kind));
  const blockers = signalBlockers(ctx, kind);
  const blockerKey = blockers.join("\n");
  const s = desk.status;

  const after = useCallback(
    async (body: () => Promise<unknown>, fallback: string): Promise<string | null> => {
      try {
        await body();
        await desk.refresh();
        return null;
      } catch (err) {
        await desk.refresh();
        return errorText(err, t(fallback));
      }
    },
    [desk],
  );

  const realPositions = useMemo(
    () => (s.openPositions ?? []).filter((p) => p.botKind === kind && p.live).map((p) => ({ ...p, held: isHeldPosition(p, s.vaultResetLiveAt) })),
    [s.openPositions, s.vaultResetLiveAt, kind],
  );

  const control = useMemo<SignalLiveControl>(
    () => ({
      pilotLeft: pilotLeftOf(s, kind),
      onEndPilot: () => after(() => botApi.botEndPilot(kind), "liveMode.signal.changeFailed"),
      blockers: blockerKey ? blockerKey.split("\n") : [],
      onStartLive: (config: BotConfig) => arming.startLive(kind, config),
      onToPaper: () => after(() => botApi.botSetLive(kind, false, "", null), "liveMode.signal.changeFailed"),
      realPositions,
      onCloseAndPaper: () => after(() => botApi.botCloseLiveAndPaper(kind), "liveMode.signal.closeFailed"),
      testnet: isTestnetBuild(desk.loaded, s),
      error: message?.tone === "error" ? lineText(message.text) : null,
    }),
    [s, kind, after, blockerKey, arming, realPositions, desk.loaded, message],
  );

  return { control, dialog: arming.dialog, armAndStart: () => arming.arm(kind) };
}
