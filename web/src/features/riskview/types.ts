export type {
  BookResult as ScenarioBook,
  BookResult as ReplayBook,
  BookStress as RiskBook,
  Concentration,
  Contribution as TopLoss,
  ExposureRow as Exposure,
  ReplayReport,
  ReplayWindow,
  RiskViewSnapshot,
  Scenario,
  StressCheck as RiskCheck,
  StressLevel as CheckLevel,
} from "../../bridge/records.gen";
