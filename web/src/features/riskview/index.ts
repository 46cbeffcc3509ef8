// What other pages take from here.
export { CrashReplay, PortfolioCard, PortfolioStress, type SectionFrame } from "./Sections";
export { booksPresent, worstLevel } from "./figures";
