// What the strategy form reads and writes of the strategy commands' records.
import type { StrategyConfig, StrategyParams } from "../../bridge/records.gen";

export type {
  BudgetFloor,
  GridRange,
  PreviewDto as StrategyPreview,
  RestartPolicy,
  SlEstimate,
  StartCondition,
  StrategyError as Verdict,
  ValidationReport,
  LadderRung as DcaRung,
  GridLevelRow as GridLevel,
} from "../../bridge/records.gen";

export type DcaParams = Extract<StrategyParams, { kind: "dca" }>;
export type GridParams = Extract<StrategyParams, { kind: "grid" }>;

/** The strategy form's configuration is the strategy commands' own record. */
export type FormConfig = StrategyConfig;
