// The exchange account store against a fake shell: quiet retries right after
// an unlock, one close at a time, and the account read again after a close.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { accountIsOld, useExchangeAccount, type ExchangeAccountStore } from "../src/data/exchange/account";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, renderInto, tearDown } from "./harness/page";

inEnglish(true);

const account = { totalWalletBalance: 100, availableBalance: 80, totalUnrealizedPnl: -1, positions: [{ symbol: "BTCUSDT", positionAmt: 0.1, entryPrice: 100, unrealizedPnl: -1 }] };

let root: Root | null = null;
let host: HTMLElement | null = null;
let fake: FakeShell | null = null;
let store: ExchangeAccountStore;
beforeEach(() => vi.useFakeTimers());
afterEach(async () => {
  await tearDown(root, host, fake);
  root = host = fake = null;
  vi.useRealTimers();
});

function Harness() {
  store = useExchangeAccount("binance", 1);
  return null;
}

async function mount(answers: Record<string, unknown>) {
  fake = installFakeShell(answers);
  host = document.createElement("div");
  root = await renderInto(host, <Harness />);
}

const reads = () => fake!.calls.filter((c) => c.name === "exchange_account").length;

describe("exchange account store", () => {
  it("keeps three noVaultedKey failures quiet, retrying after 1 s, and shows the fourth", async () => {
    await mount({
      exchange_account: () => {
        throw "noVaultedKey";
      },
    });
    for (let i = 1; i <= 3; i++) {
      expect([reads(), store.error]).toEqual([i, null]);
      await act(async () => vi.advanceTimersByTimeAsync(1000));
    }
    expect(reads()).toBe(4);
    expect(store.error).not.toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(14_999));
    expect(reads()).toBe(4);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(reads()).toBe(5);
  });

  it("runs one close at a time with the typed word, and reads the account again after it", async () => {
    let release!: () => void;
    await mount({
      exchange_account: account,
      exchange_close_position: () => new Promise<void>((r) => (release = r)),
      exchange_close_all: null,
    });
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(store.account?.positions).toHaveLength(1);
    expect(accountIsOld(store.lastOkAt, Date.now())).toBe(false);
    expect(accountIsOld(store.lastOkAt, Date.now() + 61_000)).toBe(true);

    const before = reads();
    await act(async () => void store.closePosition("BTCUSDT"));
    expect(store.closing).toBe("BTCUSDT");
    await act(async () => void store.closePosition("ETHUSDT"));
    await act(async () => void store.closeAll());
    expect(fake!.calls.filter((c) => c.name.startsWith("exchange_close")).map((c) => c.args)).toEqual([
      { exchangeId: "binance", symbol: "BTCUSDT", confirmation: "CLOSE" },
    ]);
    await act(async () => {
      release();
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(store.closing).toBeNull();
    expect(reads()).toBe(before + 1);
  });
});
