// What other pages take from here.
export { LiveRowsBanner } from "./PositionsPage";
export { PositionsTable, SymbolCell } from "./PositionsTable";
export { heldAfterReset, positionRows } from "./rows";
