// The budget-cap block of a new bot: how much of the strategy cap the running
// bots hold, and what the user can do when this bot does not fit.
import { useTranslation } from "react-i18next";
import { Link } from "../../router/hooks";
import type { StrategyRiskView } from "../../bridge/records.gen";
import { acceptsCycles, type StrategyBotView } from "../../data/strategy/types";
import { floorLine, money2, type FloorState, type T } from "./texts";

const SLACK = 1e-9;
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

export interface CapBlock {
  headline: string;
  freeLine: string;
  /** The minimum exceeds the free room: the floor line is shown too. */
  minAboveFree: boolean;
  withinCap: boolean;
  hasBots: boolean;
}

/** The block's texts, or null when the budget and the minimum both fit the free room. */
export function capBlock(t: T, risk: StrategyRiskView | null, bots: readonly StrategyBotView[], budget: number, paperMin: number | null): CapBlock | null {
  const balance = num(risk?.balance);
  const pct = num(risk?.budgetCapPct);
  if (balance === null || pct === null) return null;
  const cap = (balance * pct) / 100;
  const reserved = num(risk?.reservedBudget) ?? 0;
  const free = Math.max(0, cap - reserved);
  const minAboveFree = paperMin !== null && paperMin > free + SLACK;
  if (!(budget > free + SLACK) && !minAboveFree) return null;
  const holding = bots
    .filter((b) => acceptsCycles(b) || b.openCycle)
    .sort((a, b) => (num(b.budget) ?? 0) - (num(a.budget) ?? 0) || a.name.localeCompare(b.name));
  let headline: string;
  if (holding.length === 0) headline = t("strategy.capBlock.nothing", { cap: money2(cap) });
  else {
    const values = {
      reserved: money2(reserved),
      cap: money2(cap),
      count: holding.length,
      bots: holding.map((b) => `${b.name} ${money2(num(b.budget) ?? 0)} USDT`).join(", "),
    };
    const reached = free <= 0.005;
    headline = t(reached ? "strategy.capBlock.reached" : "strategy.capBlock.partial", values);
  }
  return {
    headline,
    freeLine: t("strategy.capBlock.free", { free: money2(free), budget: money2(budget) }),
    minAboveFree,
    withinCap: budget <= cap + SLACK,
    hasBots: holding.length > 0,
  };
}

export function BudgetCapBlock(props: { risk: StrategyRiskView | null; bots: readonly StrategyBotView[]; budget: number; paperMin: number | null; floor: FloorState; config: { exchangeId: string; market: string; symbol: string } }) {
  const { t } = useTranslation();
  const block = capBlock(t, props.risk, props.bots, props.budget, props.paperMin);
  if (!block) return null;
  const balance = num(props.risk?.balance) ?? 0;
  const cap = (balance * (num(props.risk?.budgetCapPct) ?? 0)) / 100;
  return (
    <div className="oe-banner oe-capblock" data-tone="warn" role="status">
      <p>
        <strong>{block.headline}</strong>
      </p>
      <p>{block.freeLine}</p>
      {block.minAboveFree ? <p>{floorLine(t, props.floor, props.config)}</p> : null}
      <ul className="oe-linklist">
        <li>
          <Link to="/risk?s=level">{t("strategy.capBlock.changeLevel")}</Link>
        </li>
        {block.hasBots ? (
          <li>
            <Link to="/bots">{t("strategy.capBlock.stopBot")}</Link>
          </li>
        ) : null}
        <li>{block.withinCap ? t("strategy.capBlock.savesStopped") : t("strategy.capBlock.needsCap", { cap: money2(cap) })}</li>
      </ul>
    </div>
  );
}
