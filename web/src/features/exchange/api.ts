import * as gen from "../../bridge/commands.gen";

let listAnswer: Promise<gen.ExchangeListResult> | null = null;

/** The venue list does not change during a run: the first good answer is shared, a failure is not kept. */
export function exchangeList(): Promise<gen.ExchangeListResult> {
  if (!listAnswer) {
    const pending = gen.exchangeList();
    listAnswer = pending;
    pending.catch(() => {
      if (listAnswer === pending) listAnswer = null;
    });
  }
  return listAnswer;
}

export const exchangeAccount = (exchangeId: string) => gen.exchangeAccount({ exchangeId });
export const exchangeOpenOrders = (exchangeId: string) => gen.exchangeOpenOrders({ exchangeId });
export const exchangeClosePosition = (exchangeId: string, symbol: string, confirmation: string) =>
  gen.exchangeClosePosition({ exchangeId, symbol, confirmation });
export const exchangeCloseAll = (exchangeId: string, confirmation: string) =>
  gen.exchangeCloseAll({ exchangeId, confirmation });
export const exchangeSymbols = (exchangeId: string, futures: boolean) =>
  gen.exchangeSymbols({ exchangeId, futures });

// Trades on the account that this app did not make.
export const foreignFillStatus = () => gen.foreignFillStatus();
export const foreignFillAck = () => gen.foreignFillAck();
export const foreignFillSetEnabled = (on: boolean) => gen.foreignFillSetEnabled({ on });
