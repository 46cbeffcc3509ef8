// The inputs of a manual trade, in the positions page's left pane.
import { useId } from "react";
import { useTranslation } from "react-i18next";
import { LiveChip, PaperChip } from "../../ui/Chip";
import { TextField } from "../../ui/controls/basic";
import { Segmented } from "../../ui/controls/Segmented";
import { rewriteNumberText } from "../../ui/form/numbers";
import { readingHint } from "../../ui/form/ReadingLine";
import { useLanguageRewrite } from "../../ui/form/useLanguageRewrite";
import { LiveModeSwitch } from "../live";
import type { BotDeskStatus } from "../../data/bots/types";
import { liveBlockerKeys, MIN_NOTIONAL_USDT } from "./request";
import type { TradeDirection, TradeKind, TradeSizing } from "./types";
import type { ManualTrade } from "./useManualTrade";

/** A pair as typed: upper case letters and digits only. */
export const pairText = (raw: string) => raw.toUpperCase().replace(/[^A-Z0-9]/g, "");
/** A price or amount as typed: digits and the marks a language writes numbers with. */
export const decimalText = (raw: string) => raw.replace(/[^0-9.,\s]/g, "");

export function NewTradeForm({ trade, status }: { trade: ManualTrade; status: BotDeskStatus }) {
  const { t } = useTranslation();
  const { form, set, symbols } = trade;
  const listId = useId();
  const live = form.mode === "live";
  const blockers = liveBlockerKeys(status).map((k) => t(k));
  const notSaved = (k: TradeKind) => (status[k] ? undefined : t("positions.newTrade.notSaved"));
  useLanguageRewrite((from, to) =>
    set({ notional: rewriteNumberText(form.notional, from, to), takeProfit: rewriteNumberText(form.takeProfit, from, to), stopLoss: rewriteNumberText(form.stopLoss, from, to) }),
  );
  return (
    <form className="oe-newtrade" aria-label={t("positions.newTrade.title")} onSubmit={(e) => e.preventDefault()}>
      <header className="oe-newtrade__head">
        <h2 className="oe-section__title">{t("positions.newTrade.title")}</h2>
        {live ? <LiveChip /> : <PaperChip />}
      </header>
      <div className="oe-field">
        <span className="oe-field__label">{t("liveMode.switch.label")}</span>
        <LiveModeSwitch value={form.mode} blockers={blockers} onChange={(mode) => set({ mode })} note={t("positions.newTrade.liveNote")} />
      </div>
      <div className="oe-field">
        <span className="oe-field__label">{t("positions.newTrade.bot")}</span>
        <Segmented<TradeKind>
          label={t("positions.newTrade.bot")}
          value={form.kind}
          onChange={(kind) => set({ kind })}
          options={[
            { value: "futures", label: t("bots.kind.futures"), sub: notSaved("futures") },
            { value: "spot", label: t("bots.kind.spot"), sub: notSaved("spot"), disabled: live, reason: t("liveMode.blockers.futuresOnly") },
          ]}
        />
      </div>
      <TextField
        label={t("positions.newTrade.pair")}
        className="oe-field--mono"
        value={form.symbol}
        placeholder={t("positions.newTrade.pairPlaceholder")}
        autoComplete="off"
        spellCheck={false}
        list={symbols.length > 0 ? listId : undefined}
        onChange={(e) => set({ symbol: pairText(e.target.value) })}
      />
      {symbols.length > 0 ? (
        <datalist id={listId}>
          {symbols.map((s) => (
            <option key={s} value={s} />
          ))}
        </datalist>
      ) : null}
      <div className="oe-field">
        <span className="oe-field__label">{t("positions.newTrade.side")}</span>
        <Segmented<TradeDirection>
          label={t("positions.newTrade.side")}
          value={form.direction}
          onChange={(direction) => set({ direction })}
          options={[
            { value: "long", label: t("signalDesk.direction.long") },
            { value: "short", label: t("signalDesk.direction.short"), disabled: form.kind === "spot", reason: t("positions.newTrade.spotLongOnly") },
          ]}
        />
      </div>
      <div className="oe-field">
        <span className="oe-field__label">{t("positions.newTrade.size")}</span>
        <Segmented<TradeSizing>
          label={t("positions.newTrade.size")}
          value={form.sizing}
          onChange={(sizing) => set({ sizing })}
          options={[
            { value: "bot", label: t("positions.newTrade.sizeBot") },
            { value: "usdt", label: t("positions.newTrade.sizeUsdt") },
          ]}
        />
      </div>
      {form.sizing === "usdt" ? (
        <TextField
          label={t("positions.newTrade.notional")}
          inputMode="decimal"
          value={form.notional}
          placeholder={String(MIN_NOTIONAL_USDT)}
          hint={
            <>
              {readingHint(form.notional, t)}
              {t("positions.newTrade.notionalHint", { min: MIN_NOTIONAL_USDT })}
            </>
          }
          onChange={(e) => set({ notional: decimalText(e.target.value) })}
        />
      ) : null}
      <TextField
        label={t("positions.newTrade.takeProfit")}
        inputMode="decimal"
        value={form.takeProfit}
        hint={readingHint(form.takeProfit, t)}
        onChange={(e) => set({ takeProfit: decimalText(e.target.value) })}
      />
      <TextField
        label={t("positions.newTrade.stopLoss")}
        inputMode="decimal"
        value={form.stopLoss}
        hint={readingHint(form.stopLoss, t)}
        onChange={(e) => set({ stopLoss: decimalText(e.target.value) })}
      />
    </form>
  );
}
