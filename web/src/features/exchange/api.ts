import * as gen from "../../bridge/commands.gen";

let listAnswer: Promise<unknown> | null = null;

/** The venue list does not change during a run: the first good answer is shared, a failure is not kept. */
export function exchangeList<T = unknown>(): Promise<T> {
  if (!listAnswer) {
    const pending = gen.exchangeList<T>();
    listAnswer = pending;
    pending.catch(() => {
      if (listAnswer === pending) listAnswer = null;
    });
  }
  return listAnswer as Promise<T>;
}

export const exchangeAccount = <T = unknown>(exchangeId: string) => gen.exchangeAccount<T>({ exchangeId });
export const exchangeOpenOrders = <T = unknown>(exchangeId: string) => gen.exchangeOpenOrders<T>({ exchangeId });
export const exchangeClosePosition = <T = unknown>(exchangeId: string, symbol: string, confirmation: string) =>
  gen.exchangeClosePosition<T>({ exchangeId, symbol, confirmation });
export const exchangeCloseAll = <T = unknown>(exchangeId: string, confirmation: string) =>
  gen.exchangeCloseAll<T>({ exchangeId, confirmation });
export const exchangeSymbols = <T = unknown>(exchangeId: string, futures: boolean) =>
  gen.exchangeSymbols<T>({ exchangeId, futures });

// Trades on the account that this app did not make.
export const foreignFillStatus = <T = unknown>() => gen.foreignFillStatus<T>();
export const foreignFillAck = <T = unknown>() => gen.foreignFillAck<T>();
export const foreignFillSetEnabled = <T = unknown>(on: boolean) => gen.foreignFillSetEnabled<T>({ on });
