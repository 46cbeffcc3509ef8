import * as gen from "../../bridge/commands.gen";

// The TradingView link's pair minimum; the bot itself goes through the signal-bot store.
export const tvSymbolMinimum = (symbol: string) => gen.tvSymbolMinimum({ symbol });
