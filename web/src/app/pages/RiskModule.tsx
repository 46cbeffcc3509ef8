// Risk & safety, loaded on first use.
export { RiskPage, default } from "../../features/safety/RiskPage";
