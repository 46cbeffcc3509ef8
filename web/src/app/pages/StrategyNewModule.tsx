import { StrategyNewPage } from "../../features/strategyform/StrategyNewPage";

export default StrategyNewPage;
