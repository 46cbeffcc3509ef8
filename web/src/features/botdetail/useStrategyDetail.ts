// The strategy bot page's own data: the detail and statistics every 10 s, on a
// change of tab and when a cycle closes, then the shown tab's rows.
import { useCallback, useEffect, useState } from "react";
import { rawErrorText } from "../../bridge/errors";
import { t } from "../../i18n";
import { useAlive, usePoll } from "../../lib/poll";
import * as api from "../strategy/api";
import { isMissingCommand } from "../strategyform/logic";
import { failureText } from "../strategyform/texts";
import type { BudgetFloor, StrategyTab } from "./strategy";
import type { BotTails, CycleRow, EquityRow, FillRow, OrderRow, StrategyDetail, StrategyStats } from "./strategyTypes";

export const DETAIL_EVERY_MS = 10_000;

export interface StrategyDetailData {
  detail: StrategyDetail | null;
  stats: StrategyStats | null;
  equity: EquityRow[] | null;
  cycles: CycleRow[] | null;
  orders: OrderRow[] | null;
  fills: FillRow[] | null;
  /** Null while loading; an empty map when the tails could not be read. */
  tails: Map<string, BotTails> | null;
  /** The saved config's budget floor, for a paper bot on Binance futures. */
  floor: BudgetFloor | null;
  error: string | null;
  reload: () => Promise<void>;
}

const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

export function useStrategyDetail(id: string, tab: StrategyTab, cyclesDone: number | undefined, live: boolean): StrategyDetailData {
  const [detail, setDetail] = useState<StrategyDetail | null>(null);
  const [stats, setStats] = useState<StrategyStats | null>(null);
  const [equity, setEquity] = useState<EquityRow[] | null>(null);
  const [cycles, setCycles] = useState<CycleRow[] | null>(null);
  const [orders, setOrders] = useState<OrderRow[] | null>(null);
  const [fills, setFills] = useState<FillRow[] | null>(null);
  const [tails, setTails] = useState<Map<string, BotTails> | null>(null);
  const [error, setError] = useState<string | null>(null);
  const alive = useAlive();

  const load = useCallback(
    async (isAlive: () => boolean) => {
      try {
        // Statistics this build does not answer yet leave their panel empty; the page still stands.
        const stats = api.strategyStats("bot", id).catch((err) => {
          if (isMissingCommand(rawErrorText(err, ""))) return null;
          throw err;
        });
        const [d, s] = await Promise.all([api.strategyDetail(id), stats]);
        if (!isAlive()) return;
        setDetail(d);
        setStats(s);
        if (tab === "overview") {
          const e = await api.strategyEquity(id, null);
          if (isAlive()) setEquity(list(e));
        } else if (tab === "cycles") {
          const c = await api.strategyCycles(id, 500);
          if (isAlive()) setCycles(list(c));
        } else if (tab === "orders") {
          const o = await api.strategyOrders(id);
          if (isAlive()) setOrders(list(o));
        } else if (tab === "fills") {
          const f = await api.strategyFills(id, 500);
          if (isAlive()) setFills(list(f));
        }
        if (isAlive()) setError(null);
      } catch (err) {
        if (isAlive()) setError(failureText(t, rawErrorText(err, "storeReadFailed"), "storeReadFailed"));
      }
    },
    [id, tab],
  );

  usePoll(load, DETAIL_EVERY_MS, "after", true, [id, tab, cyclesDone]);

  // The tails follow the bot's cycle count and whether a cycle is open.
  const open = detail?.view.openCycle ? 1 : 0;
  useEffect(() => {
    let live = true;
    api
      .strategyTails()
      .then((rows) => live && setTails(new Map(list<BotTails>(rows).map((r) => [r.botId, r]))))
      .catch(() => live && setTails(new Map()));
    return () => {
      live = false;
    };
  }, [id, cyclesDone, open]);

  // A paper bot on Binance futures: its minimum at current prices, for the live minimum.
  const [floor, setFloor] = useState<BudgetFloor | null>(null);
  const config = detail?.config;
  const floorKey = config && !live && config.market === "futures" && config.exchangeId === "binance" ? JSON.stringify({ ...config, budget: 0, name: "" }) : null;
  useEffect(() => {
    setFloor(null);
    if (floorKey === null) return;
    let on = true;
    api
      .strategyBudgetFloor(JSON.parse(floorKey))
      .then((f) => on && setFloor(f && typeof f === "object" ? f : null))
      .catch(() => {});
    return () => {
      on = false;
    };
  }, [floorKey]);

  const reload = useCallback(() => load(alive), [load, alive]);
  return { detail, stats, equity, cycles, orders, fills, tails, floor, error, reload };
}
