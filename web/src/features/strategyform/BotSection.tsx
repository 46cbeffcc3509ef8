// The bot itself: name, price source, market, direction, pair, budget with
// its floor, room and order fit, and the leverage.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Link } from "../../router/hooks";
import { Button } from "../../ui/Button";
import { SectionHeader, TextField } from "../../ui/controls/basic";
import { ChoiceField } from "../../ui/form/ChoiceField";
import { NumberField } from "../../ui/form/NumberField";
import { fieldError, setMarket, smallestOrder, withSide, type Room } from "./logic";
import { hint, type SectionForm } from "./sectionParts";
import { fitLine, floorLine, liveLine, money2, verdictText } from "./texts";
import type { BotSectionState } from "./useBotSection";
import type { Verdict } from "./types";

export interface BotSectionProps {
  form: SectionForm;
  bot: BotSectionState;
  /** The market and the pair are fixed while a cycle is open or the bot takes new ones. */
  marketLocked: boolean;
  min: number | null;
  room: Room | null;
  allowed: { save: boolean; start: boolean };
  verdict: Verdict | "pending" | null;
  maxLeverage: number | undefined;
  pairHint?: string;
  autoName?: (symbol: string) => string;
}

export function BotSection({ form, bot, marketLocked, min, room, allowed, verdict, maxLeverage, pairHint, autoName }: BotSectionProps) {
  const { t } = useTranslation();
  const { kind, config, edit, validity, errorOn, locked, backtest } = form;
  const { symbols, floor, fit } = bot;
  const spot = config.market === "spot";
  const sides = kind === "dca" ? (["long", "short"] as const) : (["long", "short", "neutral"] as const);
  const symbolList = Array.isArray(symbols) ? symbols : null;
  const listId = `oe-sform-symbols-${kind}`;
  const setBudget = (v: number) => edit({ ...config, budget: v });

  const budgetVerdict = fieldError("budget", verdict, null);
  let budgetError: string | undefined;
  if (budgetVerdict?.code === "budgetBelowMinNotional" && floor.status === "ready")
    budgetError = t("strategyForm.budget.belowMin", { min: money2(min ?? 0), count: floor.floor.orders, order: money2(floor.floor.minOrder) });
  else if (budgetVerdict?.code === "budgetInvalid" && min !== null) budgetError = t("strategyForm.budget.enterMin", { min: money2(min) });
  else if (budgetVerdict) budgetError = verdictText(t, budgetVerdict, min);
  // The minimum the form shows is the one it holds the budget to.
  else if (!backtest && !locked && min !== null && config.budget < min - 1e-9)
    budgetError =
      floor.status === "ready"
        ? t("strategyForm.budget.belowMin", { min: money2(min), count: floor.floor.orders, order: money2(smallestOrder(floor.floor)) })
        : t("strategyForm.budget.minShort", { min: money2(min) });
  else if (!allowed.save && room) budgetError = t("strategyForm.budget.overCap", { free: Math.max(0, Math.floor(room.free)), limit: Math.floor(room.limit) });
  const budgetHints: ReactNode[] = [floorLine(t, floor, config)];
  const live = liveLine(t, floor, config.symbol);
  if (live) budgetHints.push(live);
  if (room) budgetHints.push(t("strategyForm.budget.free", { value: `${money2(Math.max(0, room.free))} USDT` }));
  const fitText = fitLine(t, fit, kind, room);
  const showUse = min !== null && !locked && config.budget < min - 1e-9;

  return (
    <SectionHeader title={t("strategyForm.section.bot")} level={3}>
      <div className="oe-sform__grid">
        <TextField
          label={t("strategyForm.field.name")}
          value={config.name}
          maxLength={40}
          onChange={(e) => edit({ ...config, name: e.target.value })}
          hint={errorOn("name")}
          aria-invalid={errorOn("name") ? true : undefined}
        />
        {!backtest ? <TextField label={t("strategyForm.field.priceSource")} value="Binance" readOnly hint={errorOn("exchangeId") ?? t("strategyForm.hint.priceSource")} /> : null}
        <ChoiceField
          label={t("strategyForm.field.market")}
          value={spot ? "spot" : "futures"}
          disabled={marketLocked}
          options={[
            { value: "spot", label: t("botsList.market.spot") },
            { value: "futures", label: t("botsList.market.futures") },
          ]}
          onChange={(v) => edit(setMarket(config, v))}
          error={errorOn("market")}
        />
        {spot && kind === "grid" ? (
          <TextField label={t("strategyForm.field.gridMode")} value={t("strategyForm.side.long")} readOnly hint={t("strategyForm.hint.spotGrid")} />
        ) : (
          <ChoiceField
            label={t(kind === "dca" ? "strategyForm.field.direction" : "strategyForm.field.gridMode")}
            value={config.side as (typeof sides)[number]}
            disabled={marketLocked}
            options={sides.map((s) => ({ value: s, label: t(`strategyForm.side.${s}`), disabled: spot && s !== "long", reason: spot && s !== "long" ? t("strategyForm.hint.spotLong") : undefined }))}
            onChange={(v) => edit(withSide(config, v))}
            error={errorOn("side")}
          />
        )}
        <TextField
          label={t("strategyForm.field.pair")}
          value={config.symbol}
          placeholder="BTCUSDT"
          list={symbolList ? listId : undefined}
          disabled={marketLocked}
          onChange={(e) => {
            const symbol = e.target.value.toUpperCase().replace(/[^A-Z0-9]/g, "");
            const named = autoName && config.name === autoName(config.symbol);
            edit({ ...config, symbol, ...(named ? { name: autoName(symbol).slice(0, 40) } : {}) });
          }}
          // Enter takes a suggested pair, as Enter in a field does on the other forms; it does not create the bot.
          onKeyDown={(e) => {
            if (e.key === "Enter") e.preventDefault();
          }}
          aria-invalid={errorOn("symbol") ? true : undefined}
          hint={
            errorOn("symbol") ??
            (symbolList && !symbolList.includes(config.symbol) ? t("strategyForm.pair.notListed") : symbols === "unavailable" ? t("strategyForm.pair.unavailable") : (pairHint ?? t("strategyForm.pair.hint")))
          }
        />
        {symbolList ? (
          <datalist id={listId}>
            {symbolList.slice(0, 500).map((s) => (
              <option key={s} value={s} />
            ))}
          </datalist>
        ) : null}
        <NumberField
          label={t("strategyForm.field.budget")}
          unit="USDT"
          value={config.budget}
          placeholder={min !== null ? money2(min) : undefined}
          disabled={locked}
          onValidity={validity("budget")}
          onChange={(v) => {
            bot.budgetTyped(v);
            edit({ ...config, budget: v });
          }}
          emptyText={min !== null ? t("strategyForm.budget.enterMin", { min: money2(min) }) : t("strategyForm.budget.enter")}
          invalidText={min !== null ? `${t("form.invalidNumber")} ${t("strategyForm.budget.minShort", { min: money2(min) })}` : undefined}
          error={budgetError}
          errorAction={
            showUse && min !== null ? (
              <Button size="xs" variant="secondary" aria-label={t("strategyForm.budget.useLabel", { min: money2(min) })} onClick={() => setBudget(min)}>
                {t("strategyForm.budget.use")}
              </Button>
            ) : undefined
          }
          hint={hint(...budgetHints)}
        />
        {fitText ? (
          <p className="oe-sform__fit" role="status">
            {fitText}{" "}
            {fit?.kind === "fitted" ? (
              <Button size="xs" variant="ghost" onClick={bot.revertFit}>
                {t("strategyForm.budget.revert")}
              </Button>
            ) : fit?.kind === "none" && room && fit.smallest !== null && room.free < fit.smallest ? (
              <Link to="/risk?s=level">{t("strategyForm.budget.changeLevel")}</Link>
            ) : null}
          </p>
        ) : null}
        {!spot ? (
          <>
            <NumberField
              label={t("strategyForm.field.leverage")}
              unit="x"
              integer
              max={255}
              value={config.leverage}
              disabled={locked}
              onValidity={validity("leverage")}
              onChange={(v) => edit({ ...config, leverage: v })}
              error={errorOn("leverage")}
              hint={t("strategyForm.hint.leverage", { max: maxLeverage ?? "?" })}
            />
            <TextField label={t("strategyForm.field.marginMode")} value={t("strategyForm.isolated")} readOnly hint={t("strategyForm.hint.isolated")} />
          </>
        ) : null}
      </div>
    </SectionHeader>
  );
}
