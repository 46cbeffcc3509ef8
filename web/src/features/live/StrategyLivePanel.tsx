// The "Real money" panel of a strategy bot: its mirror's figures, the pilot,
// why it is halted, what it needs before real money, and the switch with LIVE.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { rawErrorText } from "../../bridge/errors";
import { DASH, formatClockTime, formatNumber, formatPrice, formatSignedUsdt } from "../../lib/format";
import { Link } from "../../router/hooks";
import { Button } from "../../ui/Button";
import { Chip, LiveChip, StatusPill } from "../../ui/Chip";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { FactsList, Panel, type FactRow } from "../../ui/Panel";
import { refusalText } from "../bots/refusal";
import { refusalCode } from "../bots/rows";
import { exchangeName } from "../exchange/store";
import * as api from "../strategy/api";
import type { StrategyConfig } from "../../bridge/records.gen";
import type { StrategyBotView } from "../strategy/types";
import { useDeskContext } from "../workspace/context";
import { LiveTermsDialog } from "./LiveTerms";
import { isVenueOpen, strategyPilotText, tradeKeyVenues } from "./rules";
import { HELD_CODE, isActiveView, noteText, reduceOnlyOf, useStrategyLiveViews, viewVenue } from "./strategy";
import type { LiveTerms } from "./types";

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const some = (v: unknown): number | null => {
  const n = num(v);
  return n === null || n === 0 ? null : n;
};

/** The base asset of a symbol: the symbol without its quote. */
export const baseAsset = (symbol: string): string => symbol.replace(/(USDT|USDC|BUSD|FDUSD)$/, "");

/** A configuration has a stop: a drawdown stop, a margin stop, or the kind's own stop. */
export function hasStop(config: StrategyConfig | null, kind: string): boolean {
  if (!config) return false;
  const p = config.params;
  const above = (v: unknown) => (num(v) ?? 0) > 0;
  return above(config.maxDrawdownPct) || above(p.stopMarginPct) || (kind === "dca" && p.kind === "dca" && above(p.slPct)) || (kind === "grid" && p.kind === "grid" && above(p.stopOutPct));
}

interface PanelError {
  text: string;
  link?: { to: string; label: string };
}

export interface StrategyLivePanelProps {
  bot: StrategyBotView;
  /** The bot's saved configuration; null while it loads. */
  config: StrategyConfig | null;
}

export function StrategyLivePanel({ bot, config }: StrategyLivePanelProps) {
  const { t } = useTranslation();
  const ctx = useDeskContext();
  const views = useStrategyLiveViews();
  const live = views.viewFor(bot.id);
  const [chosen, setChosen] = useState<string | null>(null);
  const [dialog, setDialog] = useState<{ terms: LiveTerms; arming: boolean } | null>(null);
  const [askClose, setAskClose] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<PanelError | null>(null);

  const settingsPath = `/bots/${bot.id}?tab=settings`;
  const failure = (err: unknown): PanelError => {
    const raw = rawErrorText(err, "liveExchangeCheckFailed");
    const code = refusalCode(raw);
    const text = refusalText(raw);
    if (code === "liveNeedsVerifiedKey" || code === "liveNeedsTradeKey") return { text, link: { to: "/settings?tab=keys", label: t("liveMode.strategy.goKeys") } };
    if (code === "liveNeedsStop" || code === "liveOrderBelowMinNotional") return { text, link: { to: settingsPath, label: t("liveMode.strategy.goSettings") } };
    if (code === "liveCloseFirst" || code === "liveSymbolBusy") return { text, link: { to: "/positions?tab=exchange", label: t("strategy.live.goExchange") } };
    return { text };
  };

  const enabled = !!live?.enabled;
  const armed = !!live?.armed;
  const halted = live?.halted ?? null;
  const active = isActiveView(live);
  const reduced = reduceOnlyOf(live);
  const eligible = bot.market === "futures" && bot.exchangeId === "binance";
  const keyVenues = tradeKeyVenues(ctx.vault.credentials);
  const fallback = keyVenues.find((v) => isVenueOpen(ctx.desk.status, v)) ?? keyVenues[0] ?? "binance";
  const venue = enabled ? viewVenue(live) : (chosen && keyVenues.includes(chosen) ? chosen : fallback);
  const venueName = exchangeName(ctx.catalog.exchanges, venue);
  const venueOpen = isVenueOpen(ctx.desk.status, venue);
  const loading = config === null;

  const requirements = [
    { text: t("liveMode.strategy.reqKey"), ok: keyVenues.includes(venue), link: { to: "/settings?tab=keys", label: t("liveMode.strategy.goKeys") } },
    { text: t("liveMode.strategy.reqStop"), ok: hasStop(config, bot.kind), link: { to: settingsPath, label: t("liveMode.strategy.goSettings") } },
    { text: t("liveMode.strategy.reqNoPaper"), ok: !bot.openCycle },
  ];

  const act = async (body: () => Promise<unknown>) => {
    setError(null);
    setBusy(true);
    try {
      await body();
    } catch (err) {
      setError(failure(err));
    } finally {
      setBusy(false);
    }
  };

  const openTerms = (arming: boolean) =>
    act(async () => {
      if (config === null) {
        setError({ text: t("liveMode.strategy.configLoading") });
        return;
      }
      const terms = await api.strategyLiveTerms(config, arming ? viewVenue(live) : venue);
      setDialog({ terms, arming });
    });

  const confirm = (word: string) => {
    const d = dialog;
    if (!d) return;
    void act(async () => {
      try {
        const list = d.arming
          ? await api.strategyArmLive(bot.id, word, d.terms.marginAtRiskUsdt)
          : await api.strategySetLive(bot.id, true, word, venue, d.terms.marginAtRiskUsdt);
        views.setViews(list);
      } finally {
        setDialog(null);
      }
    });
  };

  const toPaper = (confirmation: string) =>
    act(async () => {
      try {
        views.setViews(await api.strategySetLive(bot.id, false, confirmation));
      } finally {
        setAskClose(false);
      }
    });

  const endPilot = () => act(async () => views.setViews(await api.strategyEndPilot(bot.id)));

  const aside = halted ? (
    <StatusPill status="error" label={t("liveMode.strategy.stoppedPill")} />
  ) : enabled ? (
    <>
      <LiveChip />
      {reduced ? (
        <Chip tone="warn">{t("liveMode.strategy.reduceOnly.chip")}</Chip>
      ) : !armed ? (
        <Chip tone="warn">{t("liveMode.header.needsLive")}</Chip>
      ) : null}
    </>
  ) : (
    <StatusPill status="ok" label={t("states.paper")} />
  );

  const facts: FactRow[] = [];
  if (live && (active || (num(live.fills) ?? 0) > 0)) {
    const qty = some(live.realQty);
    const stop = some(live.stopPrice);
    const fees = some(live.feesEstUsdt);
    facts.push(
      { label: t("liveMode.strategy.orderExchange"), value: venueName },
      { label: t("liveMode.strategy.realPosition"), value: qty === null ? DASH : `${formatNumber(qty, { maximumFractionDigits: 8 })} ${baseAsset(bot.symbol)}` },
      { label: t("strategy.live.entry"), value: some(live.entryPrice) === null ? DASH : formatPrice(live.entryPrice) },
      { label: t("strategy.live.unrealized"), value: some(live.unrealizedUsdt) === null ? DASH : formatSignedUsdt(live.unrealizedUsdt) },
      {
        label: t("liveMode.strategy.exchangeStop"),
        value: stop === null ? DASH : `${formatPrice(stop)} · ${live.stopConfirmed ? t("liveMode.strategy.stopConfirmed") : t("strategy.live.stopSent")}`,
        info: t("strategy.live.stopTip"),
      },
      { label: t("liveMode.strategy.realizedGross"), value: some(live.realizedGrossUsdt) === null ? DASH : formatSignedUsdt(live.realizedGrossUsdt) },
      { label: t("liveMode.strategy.fees"), value: fees === null ? DASH : formatSignedUsdt(-fees) },
      { label: t("liveMode.strategy.fills"), value: some(live.fills) === null ? DASH : formatNumber(live.fills) },
      { label: t("strategy.live.lastSync"), value: some(live.lastSyncMs) === null ? DASH : formatClockTime(live.lastSyncMs) },
    );
  }

  const pilotLeft = num(live?.pilotCyclesLeft) ?? 0;
  const name = bot.name;
  const leverage = num(bot.leverage) ?? 1;

  return (
    <Panel title={t("liveMode.strategy.panelTitle")} tone={active ? "live" : "default"} aside={aside}>
      {facts.length ? <FactsList rows={facts} /> : null}
      {enabled && pilotLeft > 0 ? (
        <p className="oe-note">
          {strategyPilotText(pilotLeft, num(live?.cycleFactor))}{" "}
          <Button size="xs" variant="ghost" disabled={busy} onClick={() => void endPilot()}>
            {t("liveMode.panel.endPilot")}
          </Button>
        </p>
      ) : null}
      {halted ? (
        <p className="oe-note" data-tone="error">
          {noteText(halted)}
          {" · "}
          <Link to="/positions?tab=exchange">{t("strategy.live.goExchange")}</Link>
        </p>
      ) : reduced ? (
        <p className="oe-note" data-reduce-only={reduced.reason}>
          {t(`liveMode.strategy.reduceOnly.why.${reduced.reason}`, { exchange: venueName })}
          {reduced.resumes ? <> {t(`liveMode.strategy.reduceOnly.resumes.${reduced.resumes}`)}</> : null}
        </p>
      ) : enabled && !armed ? (
        <p className="oe-note">{t("liveMode.strategy.notArmed")}</p>
      ) : null}
      {!eligible ? <p className="oe-note">{t("liveMode.strategy.notEligible")}</p> : null}
      {eligible && !enabled ? (
        <>
          {keyVenues.length > 1 ? (
            <label className="oe-field">
              <span>{t("liveMode.strategy.orderExchange")}</span>
              <select value={venue} onChange={(e) => setChosen(e.target.value)} disabled={busy}>
                {keyVenues.map((v) => (
                  <option key={v} value={v}>
                    {exchangeName(ctx.catalog.exchanges, v)}
                  </option>
                ))}
              </select>
            </label>
          ) : null}
          {!venueOpen ? (
            <p className="oe-note" data-tone="error">
              {t("liveMode.blockers.venueNotOpen", { exchange: venueName })}
            </p>
          ) : null}
          <div className="oe-livemode__needs">
            <p className="oe-livemode__needshead">{t("liveMode.strategy.before")}</p>
            <ul>
              {requirements.map((r, i) => (
                <li key={i} data-ok={r.ok ? "true" : "false"}>
                  {r.ok ? "✓ " : "✗ "}
                  {r.text}
                  {!r.ok && r.link ? (
                    <>
                      {" · "}
                      <Link to={r.link.to}>{r.link.label}</Link>
                    </>
                  ) : null}
                </li>
              ))}
            </ul>
          </div>
        </>
      ) : null}
      <div className="oe-toolbar">
        {eligible && enabled && !armed && !halted ? (
          <Button size="sm" variant="danger" disabled={busy || loading} onClick={() => void openTerms(true)}>
            {t("liveMode.strategy.armWithLive")}
          </Button>
        ) : null}
        {eligible && halted === HELD_CODE ? (
          <Button size="sm" variant="danger" disabled={busy} onClick={() => setAskClose(true)}>
            {t("liveMode.strategy.closeAppOnly")}
          </Button>
        ) : eligible && enabled ? (
          <Button size="sm" variant="secondary" disabled={busy} onClick={() => void toPaper("")}>
            {t("liveMode.strategy.backToPaper")}
          </Button>
        ) : null}
        {eligible && !enabled ? (
          <Button size="sm" variant="danger" disabled={busy || loading || !venueOpen || requirements.some((r) => !r.ok)} onClick={() => void openTerms(false)}>
            {t("liveMode.strategy.switchReal")}
          </Button>
        ) : null}
        <Link to="/risk?s=preflight">{t("liveMode.panel.readiness")}</Link>
        <Link to="/guide?s=real-money">{t("liveMode.strategy.guide")}</Link>
      </div>
      {error ? (
        <p className="oe-note" data-tone="error" role="alert">
          {error.text}
          {error.link ? (
            <>
              {" · "}
              <Link to={error.link.to}>{error.link.label}</Link>
            </>
          ) : null}
        </p>
      ) : null}
      <LiveTermsDialog
        terms={dialog?.terms ?? null}
        title={t(dialog?.arming ? "liveMode.strategy.armTitle" : "liveMode.strategy.goLiveTitle", { name })}
        note={
          dialog?.arming
            ? t("liveMode.signal.restartNote")
            : t("liveMode.strategy.goLiveNote", { exchange: venueName, symbol: bot.symbol, leverage: formatNumber(leverage) })
        }
        confirmLabel={t(dialog?.arming ? "liveMode.strategy.armWithLive" : "liveMode.strategy.switchReal")}
        busy={busy}
        onConfirm={confirm}
        onCancel={() => setDialog(null)}
      />
      <ConfirmDialog
        open={askClose}
        live
        danger
        word="CLOSE"
        title={t("liveMode.strategy.closeTitle", { name })}
        body={<p>{t("strategy.confirm.close.bodyHeld")}</p>}
        confirmLabel={t("liveMode.strategy.closeAppOnly")}
        busy={busy}
        onConfirm={() => void toPaper("CLOSE")}
        onCancel={() => setAskClose(false)}
      />
    </Panel>
  );
}
