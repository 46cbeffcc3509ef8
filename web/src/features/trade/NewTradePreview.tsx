// The priced manual trade: its figures, the open button and, for a real
// order, the terms dialog; below it the portfolio stress with the trade.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../ui/Button";
import { Chip, LiveChip, PaperChip } from "../../ui/Chip";
import { DASH, formatNumber, formatPercent, formatPrice, formatSignedUsdt, formatUsdt } from "../../lib/format";
import { FactsList, Panel, type FactRow } from "../../ui/Panel";
import type { BotDeskStatus } from "../../data/bots/types";
import { LiveTermsDialog } from "../live";
import { tradeRefusalText } from "./refusal";
import { buildTradeRequest, manualLiveTerms, tradeCandidate } from "./request";
import type { TradeForm, TradePreview } from "./types";
import type { ManualTrade } from "./useManualTrade";
import { WhatIfPanel } from "./WhatIfPanel";

const two = { minimumFractionDigits: 2, maximumFractionDigits: 2 };

export function previewFacts(p: TradePreview, t: (key: string, values?: Record<string, unknown>) => string): FactRow[] {
  const rows: FactRow[] = [
    { label: t("positions.newTrade.preview.fill"), value: formatPrice(p.entry) },
    { label: t("positions.newTrade.preview.qty"), value: formatNumber(p.qty, { maximumFractionDigits: 6 }) },
    {
      label: t("positions.newTrade.preview.notional"),
      value: t("positions.newTrade.preview.notionalValue", { amount: formatUsdt(p.notionalUsdt), leverage: formatNumber(p.effectiveLeverage, two) }),
    },
    { label: t("positions.newTrade.preview.margin"), value: formatUsdt(p.capital) },
    {
      label: t("positions.newTrade.preview.lossAtStop", { price: formatPrice(p.stopLoss) }),
      value: t("positions.newTrade.preview.lossValue", { amount: formatSignedUsdt(p.lossAtStopUsdt), pct: formatPercent(p.riskPctOfCapital, 2) }),
      tone: "down",
    },
    { label: t("positions.newTrade.preview.gainAtTarget", { price: formatPrice(p.takeProfit) }), value: formatSignedUsdt(p.gainAtTargetUsdt), tone: "up" },
    { label: t("positions.newTrade.preview.rewardRisk"), value: formatNumber(p.rewardRisk, two) },
  ];
  if (p.botKind !== "spot") {
    rows.push({
      label: t("positions.newTrade.preview.liquidation", { leverage: p.leverage }),
      value: typeof p.liquidationPrice === "number" ? formatPrice(p.liquidationPrice) : DASH,
    });
  }
  rows.push({ label: t("positions.newTrade.preview.fees"), value: formatUsdt(p.feesUsdt) });
  return rows;
}

export function previewTitle(form: TradeForm, t: (key: string, values?: Record<string, unknown>) => string): string {
  return t("positions.newTrade.preview.title", {
    symbol: form.symbol.trim().toUpperCase() || DASH,
    side: t(`signalDesk.direction.${form.direction}`),
    bot: t(`bots.kind.${form.kind}`),
  });
}

export function NewTradePreview({ trade, status, onClose }: { trade: ManualTrade; status: BotDeskStatus; onClose: () => void }) {
  const { t } = useTranslation();
  const { form, trade: state } = trade;
  const live = form.mode === "live";
  const [asking, setAsking] = useState(false);
  const ready = state.state === "ready" ? state : null;
  const terms = ready && live ? manualLiveTerms(ready.preview, status) : null;

  let body;
  switch (state.state) {
    case "incomplete":
      body = <p className="oe-note">{t("positions.newTrade.preview.incomplete")}</p>;
      break;
    case "loading":
      body = <p className="oe-note">{t("positions.newTrade.preview.loading")}</p>;
      break;
    case "refused":
      body = (
        <p className="oe-note" data-tone="error" role="alert">
          {tradeRefusalText(state.code)}
        </p>
      );
      break;
    case "opened":
      body = (
        <p className="oe-note" data-tone="ok" role="status">
          {t(live ? "positions.newTrade.preview.openedLive" : "positions.newTrade.preview.opened", { symbol: state.symbol, price: formatPrice(state.entry) })}
        </p>
      );
      break;
    case "ready": {
      const p = state.preview;
      const built = buildTradeRequest(form);
      const candidate = built.outcome === "request" ? tradeCandidate(p, built.request) : null;
      body = (
        <>
          <FactsList rows={previewFacts(p, t)} />
          {p.riskCapped ? (
            <Chip tone="warn" title={t("positions.newTrade.preview.cappedTip")}>
              {t("positions.newTrade.preview.capped")}
            </Chip>
          ) : null}
          <p className="oe-note">{t("positions.newTrade.preview.exits")}</p>
          <div className="oe-toolbar">
            {live ? (
              <Button variant="danger" disabled={state.busy} onClick={() => setAsking(true)}>
                {state.busy ? t("positions.newTrade.preview.opening") : t("positions.newTrade.preview.openLive")}
              </Button>
            ) : (
              <Button variant="primary" disabled={state.busy} onClick={() => void trade.open()}>
                {state.busy ? t("positions.newTrade.preview.opening") : t("positions.newTrade.preview.openPaper")}
              </Button>
            )}
          </div>
          <WhatIfPanel candidate={candidate} />
        </>
      );
      break;
    }
  }

  return (
    <Panel
      tone={live ? "live" : "default"}
      title={previewTitle(form, t)}
      aside={
        <>
          {live ? <LiveChip /> : <PaperChip />}
          <Button variant="ghost" size="sm" onClick={onClose}>
            {t("positions.newTrade.preview.close")}
          </Button>
        </>
      }
    >
      <div aria-live="polite">{body}</div>
      <LiveTermsDialog
        terms={asking ? terms : null}
        title={t("positions.newTrade.live.title", { side: t(`signalDesk.direction.${form.direction}`), symbol: form.symbol.trim().toUpperCase() })}
        extraRows={
          ready
            ? [
                {
                  label: t("positions.newTrade.preview.lossAtStop", { price: formatPrice(ready.preview.stopLoss) }),
                  value: formatSignedUsdt(ready.preview.lossAtStopUsdt),
                  tone: "down",
                },
              ]
            : undefined
        }
        note={t("positions.newTrade.live.note")}
        confirmLabel={t("positions.newTrade.preview.openLive")}
        busy={ready?.busy}
        onCancel={() => setAsking(false)}
        onConfirm={(word) => {
          setAsking(false);
          void trade.open(word);
        }}
      />
    </Panel>
  );
}
