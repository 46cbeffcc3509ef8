export { BacktestPage } from "../../features/backtest/BacktestPage";
export { BacktestReportPage } from "../../features/backtest/BacktestReportPage";
