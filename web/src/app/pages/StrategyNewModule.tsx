import { StrategyNewPage } from "../../features/strategylist/StrategyNewPage";

export { StrategyListPage } from "../../features/strategylist/StrategyListPage";
export default StrategyNewPage;
