// History & stats, loaded on first use.
export { HistoryPage, default } from "../../features/history/HistoryPage";
