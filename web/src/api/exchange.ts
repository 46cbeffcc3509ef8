import { shellCommand } from "../bridge/bridge";

let listAnswer: Promise<unknown> | null = null;

/** The venue list does not change during a run: the first good answer is shared, a failure is not kept. */
export function exchangeList<T = unknown>(): Promise<T> {
  if (!listAnswer) {
    const pending = shellCommand<T>("exchange_list");
    listAnswer = pending;
    pending.catch(() => {
      if (listAnswer === pending) listAnswer = null;
    });
  }
  return listAnswer as Promise<T>;
}

export const exchangeAccount = <T = unknown>(exchangeId: string) => shellCommand<T>("exchange_account", { exchangeId });
export const exchangeOpenOrders = <T = unknown>(exchangeId: string) =>
  shellCommand<T>("exchange_open_orders", { exchangeId });
export const exchangeClosePosition = <T = unknown>(exchangeId: string, symbol: string, confirmation: string) =>
  shellCommand<T>("exchange_close_position", { exchangeId, symbol, confirmation });
export const exchangeCloseAll = <T = unknown>(exchangeId: string, confirmation: string) =>
  shellCommand<T>("exchange_close_all", { exchangeId, confirmation });
export const exchangeSymbols = <T = unknown>(exchangeId: string, futures: boolean) =>
  shellCommand<T>("exchange_symbols", { exchangeId, futures });
