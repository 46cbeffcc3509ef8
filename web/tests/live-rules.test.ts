// The rules of real money as tables: why Live is off, what arming needs,
// where orders go, which positions are only held, and the pilot's wording.
import { describe, expect, it } from "vitest";
import {
  isHeldPosition,
  isTestnetBuild,
  isVenueOpen,
  liveBlockers,
  liveReadiness,
  orderTargetText,
  pilotPct,
  strategyPilotText,
  tradeKeyVenues,
} from "../src/features/live/rules";
import { inEnglish } from "./harness/page";
import { lineText } from "../src/features/bots/refusal";
import { DEFAULT_BOT_STATUS } from "../src/features/bots/types";

inEnglish();

const base = { futures: true, keyOk: true, venueOk: true, venueName: "Bybit", tradingBlocked: false };

describe("live blockers", () => {
  it.each<[string, Partial<typeof base> & { extra?: string[] }, string[]]>([
    ["nothing in the way", {}, []],
    ["spot bot: only the futures rule, never the venue or key", { futures: false, venueOk: false, keyOk: false }, ["Real money: Futures on Binance only"]],
    [
      "trading blocked comes before the venue and the key",
      { tradingBlocked: true, venueOk: false, keyOk: false },
      [
        "Risk settings or local data unreadable: no bot can start",
        "Real money on Bybit stays off until its order path passes an end-to-end run on the exchange's own test network. The key can still read the account and close positions.",
        "A verified trade-only Bybit key in the unlocked vault",
      ],
    ],
    ["no trade key", { keyOk: false }, ["A verified trade-only Bybit key in the unlocked vault"]],
    ["the caller's own blockers come last", { keyOk: false, extra: ["Close paper first"] }, ["A verified trade-only Bybit key in the unlocked vault", "Close paper first"]],
  ])("%s", (_name, over, want) => {
    expect(liveBlockers({ ...base, ...over })).toEqual(want);
  });
});

describe("live readiness", () => {
  const ready = { vaultUnlocked: true, keyOk: true, venueName: "Binance", venueOk: true, tradingBlocked: false };
  const marks = (over: Partial<typeof ready> & { extra?: { text: string; ok: boolean }[] }) => {
    const r = liveReadiness({ ...ready, ...over });
    return { ready: r.ready, items: r.items.map((i) => `${i.ok ? "✓" : "✗"} ${lineText(i.text)}`) };
  };
  it.each<[string, Parameters<typeof marks>[0], boolean, string[]]>([
    ["all set", {}, true, ["✓ Vault unlocked", "✓ Trade key for Binance saved", "✓ Binance ready for live orders", "✓ Market data healthy (trading not blocked)"]],
    ["a locked vault also fails the key, which cannot be read", { vaultUnlocked: false }, false, ["✗ Vault unlocked", "✗ Trade key for Binance saved", "✓ Binance ready for live orders", "✓ Market data healthy (trading not blocked)"]],
    ["venue not open and trading blocked", { venueOk: false, tradingBlocked: true }, false, ["✓ Vault unlocked", "✓ Trade key for Binance saved", "✗ Binance ready for live orders", "✗ Market data healthy (trading not blocked)"]],
    ["an extra item that fails", { extra: [{ text: "Paper first", ok: false }] }, false, ["✓ Vault unlocked", "✓ Trade key for Binance saved", "✓ Binance ready for live orders", "✓ Market data healthy (trading not blocked)", "✗ Paper first"]],
  ])("%s", (_name, over, wantReady, want) => {
    expect(marks(over)).toEqual({ ready: wantReady, items: want });
  });

  it("links each item to its fix", () => {
    expect(liveReadiness({ ...ready, vaultUnlocked: false }).items.map((i) => i.link?.to)).toEqual(["/settings?tab=keys", "/settings?tab=keys", "/risk?s=preflight", "/risk"]);
  });
});

describe("venues", () => {
  it("without a list only Binance is open; with one, exactly the listed venues", () => {
    expect(["binance", "bybit"].map((v) => isVenueOpen(DEFAULT_BOT_STATUS, v))).toEqual([true, false]);
    expect(["binance", "bybit", "okx"].map((v) => isVenueOpen({ liveVenues: ["bybit"] }, v))).toEqual([false, true, false]);
  });
  it("trade-key venues: trade-only keys, in the fixed order", () => {
    const keys = [
      { exchangeId: "okx", permission: "tradeOnly" as const },
      { exchangeId: "bybit", permission: "withdrawEnabled" as const },
      { exchangeId: "binance", permission: "tradeOnly" as const },
    ];
    expect(tradeKeyVenues(keys)).toEqual(["binance", "okx"]);
  });
  it("a testnet build needs a loaded status that says Binance is not production", () => {
    expect([isTestnetBuild(false, { binanceIsProduction: false }), isTestnetBuild(true, { binanceIsProduction: false }), isTestnetBuild(true, { binanceIsProduction: true })]).toEqual([false, true, false]);
  });
});

describe("order target wording", () => {
  it.each<[string, boolean, boolean, string]>([
    ["binance", false, false, "Orders go to Binance production, on your real account."],
    ["binance", true, true, "Orders go to the Binance testnet, not to production."],
    ["bybit", false, true, "Orders go to the Bybit demo / test network, not to a real account."],
    ["bybit", true, false, "Orders go to Bybit, on your real account."],
  ])("%s, testnet %s, sandbox %s", (venue, testnet, sandbox, want) => {
    expect(orderTargetText({ venue, venueName: venue === "bybit" ? "Bybit" : "Binance", testnet, sandbox })).toBe(want);
  });
});

describe("held positions", () => {
  it.each<[string, boolean, number, number | undefined, boolean]>([
    ["live, opened before the reset", true, 100, 200, true],
    ["live, opened at the reset", true, 200, 200, true],
    ["live, opened after the reset", true, 300, 200, false],
    ["paper is never held", false, 100, 200, false],
    ["no reset recorded", true, 100, 0, false],
    ["no reset field", true, 100, undefined, false],
  ])("%s", (_name, live, openedAt, resetAt, want) => {
    expect(isHeldPosition({ live, openedAt }, resetAt)).toBe(want);
  });
});

describe("strategy pilot text", () => {
  it.each<[number, string]>([
    [0.0025, "0.3"],
    [0.05, "5.0"],
    [0.123, "12"],
    [0.5, "50"],
  ])("factor %s shows %s%%", (factor, want) => {
    expect(pilotPct(factor)).toBe(want);
  });
  it("names the share with a factor, else the fixed size", () => {
    expect(strategyPilotText(2, 0.05)).toBe("Pilot, cycles left: 2, at 5.0% of the simulated size. Ending it takes effect from the next cycle.");
    for (const factor of [0, null, undefined]) {
      expect(strategyPilotText(3, factor)).toBe(
        "Pilot, cycles left: 3. Each is sized when it opens, to about 100 USDT, or to the exchange's smallest order if that is larger. Ending it takes effect from the next cycle.",
      );
    }
  });
});
