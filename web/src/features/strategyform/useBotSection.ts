// The bot section's logic: the pair list of the chosen market, the budget
// floor the rest of the settings set, the opening budget of a new bot and the
// order count fitted to a budget below the floor.
import { useEffect, useMemo, useRef, useState, type Dispatch, type SetStateAction } from "react";
import * as gen from "../../bridge/commands.gen";
import * as exchangeApi from "../../data/exchange/api";
import * as api from "../../data/strategy/api";
import { fitOrders, openingBudget, paperMinimum, withOrderCount, type FitState, type Room } from "./logic";
import { PREVIEW_MS, useDebounced } from "./usePreview";
import type { FloorState } from "./texts";
import type { FormConfig } from "./types";

export type PairList = string[] | "unavailable" | null;

export interface BotSectionState {
  symbols: PairList;
  floor: FloorState;
  fit: FitState | null;
  /** The floor's paper minimum, once the floor is read. */
  paperMin: number | null;
  /** The user typed a budget: the opening budget no longer follows the floor. */
  budgetTyped: (value: number) => void;
  /** The user set the order count: no fit changes it again. */
  ordersTyped: () => void;
  /** Back to the configured order count the fit replaced, for this budget. */
  revertFit: () => void;
}

export interface BotSectionInput {
  config: FormConfig;
  configKey: string;
  initial: FormConfig;
  editing: boolean;
  cycleLocked: boolean;
  room: Room | null;
  window: { startMs: number; endMs: number } | undefined;
  backtest: boolean;
  setConfig: Dispatch<SetStateAction<FormConfig>>;
  setBaseline: Dispatch<SetStateAction<FormConfig>>;
  edit: (next: FormConfig) => void;
}

/** The pair list of the chosen market. */
function usePairList(exchangeId: string, futures: boolean): PairList {
  const [symbols, setSymbols] = useState<PairList>(null);
  useEffect(() => {
    let live = true;
    setSymbols(null);
    exchangeApi
      .exchangeSymbols(exchangeId, futures)
      .then((list) => live && setSymbols(Array.isArray(list) && list.length > 0 ? list : "unavailable"))
      .catch(() => live && setSymbols("unavailable"));
    return () => {
      live = false;
    };
  }, [exchangeId, futures]);
  return symbols;
}

export function useBotSection(i: BotSectionInput): BotSectionState {
  const { config, configKey, initial, editing, cycleLocked, room, backtest, setConfig, setBaseline } = i;
  const win = i.window;
  const [floor, setFloor] = useState<FloorState>({ status: "loading" });
  const [fit, setFit] = useState<FitState | null>(null);
  const [budgetTyped, setBudgetTyped] = useState(false);
  const [ordersTyped, setOrdersTyped] = useState(false);
  const [declined, setDeclined] = useState<number | null>(null);

  const symbols = usePairList(config.exchangeId, config.market === "futures");

  const floorOf = (x: FormConfig) =>
    backtest && win ? gen.backtestBudgetFloor({ config: x, symbol: x.symbol, market: x.market, startMs: win.startMs, endMs: win.endMs }) : api.strategyBudgetFloor(x);

  // The budget floor depends on everything but the budget and the name.
  const floorConfig = useMemo(() => ({ ...config, budget: 0, name: "" }), [configKey]);
  const floorKey = JSON.stringify([floorConfig, win?.startMs, win?.endMs]);
  useEffect(() => setFloor({ status: "loading" }), [config.exchangeId, config.market, config.symbol, win?.startMs, win?.endMs]);
  const latestFloorKey = useRef(floorKey);
  latestFloorKey.current = floorKey;
  useDebounced(floorKey, PREVIEW_MS, () => {
    const sentKey = floorKey;
    const mine = () => latestFloorKey.current === sentKey;
    floorOf(floorConfig)
      .then((f) => mine() && setFloor({ status: "ready", floor: f }))
      .catch(() => mine() && setFloor({ status: "failed" }));
  });

  // Opening budget and order fit, each time a floor is ready.
  const configRef = useRef(config);
  configRef.current = config;
  useEffect(() => {
    if (floor.status !== "ready") return;
    const f = floor.floor;
    const pmin = paperMinimum(f);
    if (pmin === null || cycleLocked) return;
    const c = configRef.current;
    let budget = c.budget;
    let wantFit = false;
    if (!editing && !budgetTyped) {
      const open = openingBudget(initial.budget, pmin, room ? room.free : null);
      budget = open.budget;
      wantFit = open.fitOrders;
      if (budget !== c.budget) {
        setConfig((x) => ({ ...x, budget }));
        setBaseline((x) => ({ ...x, budget }));
      }
    } else if (budgetTyped && c.budget < pmin - 1e-9 && c.budget !== declined) wantFit = true;
    if (!wantFit || ordersTyped) {
      if (budget >= pmin - 1e-9) setFit((x) => (x?.kind === "none" ? null : x));
      return;
    }
    let live = true;
    void fitOrders({ ...c, budget }, budget, f, floorOf).then((r) => {
      if (!live || !r) return;
      setFit(r);
      if (r.kind === "fitted") {
        setConfig((x) => withOrderCount(x, r.to));
        if (!budgetTyped) setBaseline((x) => withOrderCount({ ...x, budget }, r.to));
      }
    });
    return () => {
      live = false;
    };
  }, [floor]);

  return {
    symbols,
    floor,
    fit,
    paperMin: floor.status === "ready" ? paperMinimum(floor.floor) : null,
    budgetTyped: (v) => {
      setBudgetTyped(true);
      setFit((f) => (f && f.budget !== v ? null : f));
    },
    ordersTyped: () => {
      setOrdersTyped(true);
      setFit(null);
    },
    revertFit: () => {
      if (fit?.kind !== "fitted") return;
      setDeclined(fit.budget);
      setOrdersTyped(true);
      i.edit(withOrderCount(config, fit.configured));
      setFit(null);
    },
  };
}
