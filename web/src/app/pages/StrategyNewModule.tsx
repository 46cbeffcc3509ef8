import { StrategyNewPage } from "../../features/strategyform/StrategyNewPage";

export { StrategyListPage } from "../../features/strategylist/StrategyListPage";
export default StrategyNewPage;
