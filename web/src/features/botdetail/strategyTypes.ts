// What the strategy bot page reads of the strategy commands' answers.
import type { StrategyConfig, StrategyBotView } from "../../bridge/records.gen";

export type {
  ApplyStopView,
  BotTailView as BotTails,
  CycleRow,
  DiffReport as LiveReport,
  DiffRow as LiveReportRow,
  EquityRow,
  FillRow,
  OpenCycleView,
  OrderRow,
  StopPause,
  StrategyDetail,
  StrategyParams as StrategyParamsView,
  StrategyStats,
  Waiting,
} from "../../bridge/records.gen";

export type StrategyConfigView = StrategyConfig;
export type DetailView = StrategyBotView;
