// The manual trade: the request the form makes and its refusals, pricing once
// the typing pauses with late answers dropped, opening on paper, the live
// terms of a real order and the portfolio-stress panel.
import { act } from "react";
import type { Root } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_BOT_STATUS, type BotConfig, type BotDeskStatus } from "../src/data/bots/types";
import { NewTradeForm } from "../src/features/trade/NewTradeForm";
import { NewTradePreview } from "../src/features/trade/NewTradePreview";
import { tradeRefusalText } from "../src/features/trade/refusal";
import { applyChange, buildTradeRequest, initialForm, liveBlockerKeys, manualLiveTerms, startKind } from "../src/features/trade/request";
import type { TradeForm, TradePreview, TradeRequest, WhatIfCandidate, WhatIfResult } from "../src/features/trade/types";
import { useManualTrade, type ManualTrade } from "../src/features/trade/useManualTrade";
import { WhatIfPanel } from "../src/features/trade/WhatIfPanel";
import { whatIfLines } from "../src/features/trade/whatIf";
import { i18n } from "../src/i18n";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, renderTranslated, tearDown, typeInto } from "./harness/page";
import { blank, type Some } from "./harness/records";

inEnglish(true);

const paperConfig = (over: Some<BotConfig> = {}): BotConfig =>
  blank("BotConfig", { kind: "futures", mode: "paper", live: false, exchangeId: "binance", ...over });
const status = (over: Some<BotDeskStatus> = {}): BotDeskStatus =>
  blank("BotDeskStatus", { ...DEFAULT_BOT_STATUS, futures: paperConfig(), ...over });
const form = (over: Partial<TradeForm> = {}): TradeForm => ({ ...initialForm(status()), symbol: "btcusdt", takeProfit: "110", stopLoss: "90", ...over });

const preview = (over: Some<TradePreview> = {}): TradePreview =>
  blank("TradePreview", {
    botKind: "futures",
    symbol: "BTCUSDT",
    direction: "long",
    entry: 100,
    qty: 1.5,
    notionalUsdt: 150,
    effectiveLeverage: 3,
    leverage: 3,
    capital: 50,
    stopLoss: 90,
    takeProfit: 110,
    lossAtStopUsdt: -15.4,
    riskPctOfCapital: 1.54,
    gainAtTargetUsdt: 14.6,
    rewardRisk: 1,
    liquidationPrice: 68.4,
    feesUsdt: 0.15,
    riskCapped: false,
    ...over,
  });

describe("trade request", () => {
  it.each<[string, Partial<TradeForm>, ReturnType<typeof buildTradeRequest>]>([
    ["no pair", { symbol: "  " }, { outcome: "incomplete" }],
    ["no take profit", { takeProfit: "" }, { outcome: "incomplete" }],
    ["no stop loss", { stopLoss: " " }, { outcome: "incomplete" }],
    ["usdt sizing without a notional", { sizing: "usdt", notional: "" }, { outcome: "incomplete" }],
    ["take profit 0", { takeProfit: "0" }, { outcome: "refused", code: "tradeLevelsInvalid" }],
    ["stop loss not a number", { stopLoss: "9x" }, { outcome: "refused", code: "tradeLevelsForm|1,234.5" }],
    ["a notional in no language's form", { sizing: "usdt", notional: "12,34,5" }, { outcome: "refused", code: "tradeSizeForm|1,234.5" }],
    ["usdt notional 0", { sizing: "usdt", notional: "0,0" }, { outcome: "refused", code: "tradeSizeInvalid" }],
    [
      "bot sizing, trimmed upper-case pair",
      { symbol: " ethusdt " },
      { outcome: "request", request: { kind: "futures", symbol: "ETHUSDT", direction: "long", takeProfit: 110, stopLoss: 90 } },
    ],
    [
      "',' as the decimal point, usdt sizing, live",
      { mode: "live", takeProfit: "110,5", stopLoss: " 90,25 ", sizing: "usdt", notional: "12,5" },
      {
        outcome: "request",
        request: { kind: "futures", symbol: "BTCUSDT", direction: "long", takeProfit: 110.5, stopLoss: 90.25, mode: "live", notionalUsdt: 12.5 },
      },
    ],
  ])("%s", (_name, over, expected) => {
    expect(buildTradeRequest(form(over))).toEqual(expected);
  });

  // Prices are read as the page's language writes them, as every typed number is.
  it.each<[string, Partial<TradeForm>, Partial<TradeRequest> | string]>([
    ["de-DE", { stopLoss: "64.000", takeProfit: "70.000,5" }, { stopLoss: 64000, takeProfit: 70000.5 }],
    ["tr-TR", { stopLoss: "64.000" }, { stopLoss: 64000 }],
    ["en-US", { stopLoss: "64.000" }, { stopLoss: 64 }],
    ["en-US", { stopLoss: "64,000", takeProfit: "70,000.5" }, { stopLoss: 64000, takeProfit: 70000.5 }],
    ["de-DE", { stopLoss: "1,5", takeProfit: "2.5" }, { stopLoss: 1.5, takeProfit: 2.5 }],
    ["ru-RU", { stopLoss: "64 000,5" }, { stopLoss: 64000.5 }],
    ["de-DE", { stopLoss: "64.000.0" }, "tradeLevelsForm|1.234,5"],
  ])("in %s reads %j", (locale, over, expected) => {
    const built = buildTradeRequest(form(over), locale);
    if (typeof expected === "string") expect(built).toEqual({ outcome: "refused", code: expected });
    else expect(built.outcome === "request" && built.request).toMatchObject(expected);
  });

  it("choosing Live switches to Futures; choosing Spot switches the side to Long", () => {
    const spot = applyChange(form({ direction: "short" }), { kind: "spot" });
    expect([spot.kind, spot.direction]).toEqual(["spot", "long"]);
    const live = applyChange(spot, { mode: "live" });
    expect([live.mode, live.kind]).toEqual(["live", "futures"]);
    expect(applyChange(live, { direction: "short" }).direction).toBe("short");
  });

  it.each<[string, Some<BotDeskStatus>, string]>([
    ["a paper Futures bot", { futures: paperConfig() }, "futures"],
    ["only a paper Spot bot", { futures: null, spot: paperConfig({ kind: "spot" }) }, "spot"],
    ["a live Futures bot and a paper Spot bot", { futures: paperConfig({ mode: "live" }), spot: paperConfig({ kind: "spot" }) }, "spot"],
    ["nothing saved", { futures: null, spot: null }, "futures"],
  ])("starts on the first saved paper bot: %s", (_name, over, kind) => {
    expect(startKind(status(over))).toBe(kind);
  });

  it("keeps Live closed while trading is blocked or the Futures bot is not armed", () => {
    expect(liveBlockerKeys(status({ tradingBlocked: "riskConfigUnreadable" }))).toEqual([
      "liveMode.blockers.tradingBlocked",
      "positions.newTrade.paperOnly",
    ]);
    expect(liveBlockerKeys(status({ futures: paperConfig({ mode: "live", live: true }) }))).toEqual([]);
  });

  it("caps the largest position of the live terms at 50 while pilot entries are left", () => {
    const p = preview({ notionalUsdt: 150, capital: 50, leverage: 3 });
    expect(manualLiveTerms(p, status({ pilotLeft: 2 }))).toEqual({
      venue: "binance",
      marginAtRiskUsdt: 50,
      maxPositionMarginUsdt: 50,
      maxNotionalUsdt: 50,
      leverage: 3,
      positions: 1,
      pilotCount: 2,
      pilotNotionalUsdt: 50,
    });
    const done = manualLiveTerms(p, status({ pilotLeft: 0, futures: paperConfig({ exchangeId: "bybit" }) }));
    expect([done.venue, done.maxNotionalUsdt, done.pilotCount]).toEqual(["bybit", 150, 0]);
  });
});

describe("refusal text", () => {
  it.each([
    ["tradeStopInsideFees|0.12", "Stop closer than both fees · needs more than 0.12"],
    ["tradeLevelsInvalid", "Take-profit and stop-loss must be prices above 0"],
    ["tradeLevelsForm|1,234.5", "Take-profit and stop-loss must be prices as English writes numbers, for example 1,234.5"],
    ["botNotConfigured", "Save this bot's settings first"],
    ["liveConfirmRequired|LIVE", "Type LIVE to confirm."],
    ["No browser fallback in this build.", "No browser fallback in this build."],
  ])("%s", (raw, text) => {
    expect(tradeRefusalText(raw)).toBe(text);
  });
});

let root: Root | null = null;
let host: HTMLElement | null = null;
let fake: FakeShell | null = null;
let trade!: ManualTrade;
beforeEach(() => vi.useFakeTimers());
afterEach(async () => {
  await tearDown(root, host, fake);
  root = host = fake = null;
  vi.useRealTimers();
});

function Harness({ desk, onOpened }: { desk: BotDeskStatus; onOpened?: () => void }) {
  trade = useManualTrade(desk, true, onOpened);
  return (
    <>
      <NewTradeForm trade={trade} status={desk} />
      <NewTradePreview trade={trade} status={desk} onClose={() => {}} />
    </>
  );
}

async function mount(answers: Record<string, unknown>, desk = status(), onOpened?: () => void) {
  fake = installFakeShell({ exchange_symbols: ["BTCUSDT", "ETHUSDT"], riskview_whatif: new Promise(() => {}), ...answers });
  host = document.createElement("div");
  document.body.append(host);
  root = await renderTranslated(host, <Harness desk={desk} onOpened={onOpened} />);
  await act(async () => vi.advanceTimersByTimeAsync(0));
}

const calls = (name: string) => fake!.calls.filter((c) => c.name === name);
const text = () => host!.textContent ?? "";
const wait = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));
const set = (change: Partial<TradeForm>) => act(async () => trade.set(change));

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("manual trade form", () => {
  it("loads the pair suggestions of the bot's market", async () => {
    await mount({});
    expect(calls("exchange_symbols").map((c) => c.args)).toEqual([{ exchangeId: "binance", futures: true }]);
    expect(trade.symbols).toEqual(["BTCUSDT", "ETHUSDT"]);
    await set({ kind: "spot" });
    await wait(0);
    expect(calls("exchange_symbols").at(-1)!.args).toEqual({ exchangeId: "binance", futures: false });
  });

  it("prices once, 350 ms after the last keystroke", async () => {
    await mount({ bot_preview_trade: preview() });
    await set({ takeProfit: "110", stopLoss: "90" });
    for (const s of ["B", "BT", "BTC", "BTCU", "BTCUSDT"]) {
      await set({ symbol: s });
      await wait(100);
    }
    expect(trade.trade.state).toBe("loading");
    expect(text()).toContain("Pricing…");
    await wait(249);
    expect(calls("bot_preview_trade")).toHaveLength(0);
    await wait(1);
    expect(calls("bot_preview_trade").map((c) => c.args)).toEqual([
      { request: { kind: "futures", symbol: "BTCUSDT", direction: "long", takeProfit: 110, stopLoss: 90 } },
    ]);
    expect(trade.trade.state).toBe("ready");
    expect(text()).toContain("Fill now");
    expect(text()).toContain("150.00 USDT · 3.00x");
    await wait(400);
    expect(calls("riskview_whatif").map((c) => c.args)).toEqual([
      {
        candidate: {
          type: "trade",
          botKind: "futures",
          symbol: "BTCUSDT",
          direction: "long",
          entry: 100,
          takeProfit: 110,
          stopLoss: 90,
          capital: 50,
          notionalUsdt: 150,
          effectiveLeverage: 3,
          leverage: 3,
        },
      },
    ]);
  });

  it("refuses a take profit of 0 without asking the back end", async () => {
    await mount({ bot_preview_trade: preview() });
    await set({ symbol: "BTCUSDT", takeProfit: "0", stopLoss: "90" });
    await wait(1000);
    expect(calls("bot_preview_trade")).toHaveLength(0);
    expect(text()).toContain("Take-profit and stop-loss must be prices above 0");
  });

  it("drops an older answer that arrives after the newer one", async () => {
    const first = deferred<TradePreview>();
    const second = deferred<TradePreview>();
    const answers = [first.promise, second.promise];
    await mount({ bot_preview_trade: () => answers.shift() });
    await set({ symbol: "BTCUSDT", takeProfit: "110", stopLoss: "90" });
    await wait(350);
    await set({ stopLoss: "95" });
    await wait(350);
    expect(calls("bot_preview_trade")).toHaveLength(2);
    await act(async () => second.resolve(preview({ stopLoss: 95 })));
    await act(async () => first.resolve(preview({ stopLoss: 90 })));
    expect(trade.trade.state === "ready" && trade.trade.preview.stopLoss).toBe(95);
  });

  it("shows a refused preview's text with its detail", async () => {
    await mount({
      bot_preview_trade: () => {
        throw "tradeStopInsideFees|0.12%";
      },
    });
    await set({ symbol: "BTCUSDT", takeProfit: "110", stopLoss: "99.99" });
    await wait(350);
    expect(trade.trade).toEqual({ state: "refused", code: "tradeStopInsideFees|0.12%" });
    expect(text()).toContain("Stop closer than both fees · needs more than 0.12%");
  });

  it("opens on paper and tells where it filled", async () => {
    const opened = vi.fn();
    await mount({ bot_preview_trade: preview(), bot_open_trade: { symbol: "BTCUSDT", entry: 100.5 } }, status(), opened);
    await set({ symbol: "BTCUSDT", takeProfit: "110", stopLoss: "90" });
    await wait(350);
    const button = [...host!.querySelectorAll("button")].find((b) => b.textContent === "Open paper trade")!;
    await act(async () => button.click());
    await wait(0);
    expect(calls("bot_open_trade").map((c) => c.args)).toEqual([
      { request: { kind: "futures", symbol: "BTCUSDT", direction: "long", takeProfit: 110, stopLoss: 90 } },
    ]);
    expect(text()).toContain("Opened · BTCUSDT at 100.50 · paper");
    expect(opened).toHaveBeenCalledTimes(1);
  });

  it("opens a real position only after LIVE in the terms dialog, bound to the previewed margin", async () => {
    const armed = status({ futures: paperConfig({ mode: "live", live: true }), pilotLeft: 3 });
    await mount({ bot_preview_trade: preview({ capital: 42, notionalUsdt: 126 }), bot_open_trade: { symbol: "BTCUSDT", entry: 100 } }, armed);
    await set({ mode: "live", symbol: "BTCUSDT", takeProfit: "110", stopLoss: "90" });
    await wait(350);
    expect(calls("bot_preview_trade")[0].args).toMatchObject({ request: { mode: "live" } });
    const open = [...host!.querySelectorAll("button")].find((b) => b.textContent === "Open real position")!;
    await act(async () => open.click());
    const dialog = document.querySelector<HTMLFormElement>('[role="alertdialog"]')!;
    expect(dialog.textContent).toContain("Real position: Long BTCUSDT");
    expect(dialog.textContent).toContain("42.00 USDT");
    expect(dialog.textContent).toContain("50.00 USDT");
    expect(dialog.textContent).toContain("Loss at stop 90.00");
    expect(dialog.textContent).toContain("Market order at the live price");
    const input = dialog.querySelector("input")!;
    await typeInto(input, " LIVE ");
    await act(async () => [...dialog.querySelectorAll("button")].find((b) => b.type === "submit")!.click());
    await wait(0);
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
    expect(calls("bot_open_trade").map((c) => c.args)).toEqual([
      {
        request: { kind: "futures", symbol: "BTCUSDT", direction: "long", takeProfit: 110, stopLoss: 90, mode: "live", confirmation: "LIVE", confirmedMarginUsdt: 42 },
      },
    ]);
    expect(text()).toContain("Opened · BTCUSDT at 100.00 · real money");
  });

  it("keeps Live closed with its reason while the Futures bot is not armed", async () => {
    await mount({});
    const live = [...host!.querySelectorAll<HTMLButtonElement>("[role=radio]")].find((b) => b.textContent === "Live")!;
    expect(live.disabled).toBe(true);
    expect(text()).toContain("New trade is Paper only");
  });

  it("disables Short on Spot and Spot in Live", async () => {
    await mount({}, status({ futures: paperConfig({ mode: "live", live: true }), spot: null }));
    const option = (label: string) => [...host!.querySelectorAll<HTMLButtonElement>("[role=radio]")].find((b) => b.textContent?.startsWith(label))!;
    expect(option("Spot").textContent).toContain("Not saved");
    await set({ kind: "spot" });
    expect(option("Short").disabled).toBe(true);
    await set({ mode: "live" });
    expect(option("Spot").disabled).toBe(true);
    expect(option("Short").disabled).toBe(false);
  });
});

const whatIf = (over: Some<WhatIfResult> = {}): WhatIfResult =>
  blank("WhatIf", {
    candidatePnl: -12.5,
    candidateBeta: { beta: 1.234 },
    before: { included: 2, pnl: -40, pctOfCapital: -4, excluded: 0 },
    after: { included: 3, pnl: -52.5, pctOfCapital: -5.36, excluded: 1 },
    error: null,
    sample: false,
    ...over,
  });

describe("what-if lines", () => {
  it.each<[string, Some<WhatIfResult>, string]>([
    ["both sides priced", {}, "Portfolio stress at BTC -20%: before -40.00 USDT · -4.0% → after -52.50 USDT · -5.4%"],
    ["nothing open before", { before: { included: 0, pnl: 0, pctOfCapital: null, excluded: 0 } }, "Portfolio stress at BTC -20%: before no open exposures → after -52.50 USDT · -5.4%"],
    ["no after side, unknown percent", { after: null, before: { included: 1, pnl: -3, pctOfCapital: null, excluded: 0 } }, "Portfolio stress at BTC -20%: before -3.00 USDT · — → after Unavailable"],
  ])("%s", (_name, over, line) => {
    expect(whatIfLines(whatIf(over), false).stress).toBe(line);
  });

  it("names the candidate, its beta, the excluded count and the error", () => {
    const l = whatIfLines(whatIf(), false);
    expect([l.candidate, l.beta, l.excluded, l.error]).toEqual([
      { label: "This trade at BTC -20%", value: "-12.50 USDT", down: true },
      "1.23",
      "Not included, no beta: 1. The totals leave them out.",
      null,
    ]);
    const s = whatIfLines(whatIf({ candidatePnl: null, candidateBeta: null, after: undefined, error: "betaShort" }), true);
    expect([s.candidate, s.beta, s.excluded, s.error]).toEqual([
      { label: "This bot at BTC -20%", value: "—", down: false },
      "—",
      null,
      "Less than 10 days of hourly history on Mervelo",
    ]);
  });
});

describe("what-if panel", () => {
  const candidate = (entry: number): WhatIfCandidate => ({
    type: "trade",
    botKind: "futures",
    symbol: "BTCUSDT",
    direction: "long",
    entry,
    takeProfit: 110,
    stopLoss: 90,
    capital: 50,
    notionalUsdt: 150,
    effectiveLeverage: 3,
    leverage: 3,
  });

  async function mountPanel(answers: Record<string, unknown>, c: WhatIfCandidate) {
    fake = installFakeShell(answers);
    host = document.createElement("div");
    root = await renderTranslated(host, <WhatIfPanel candidate={c} />);
  }
  const rerender = (c: WhatIfCandidate) => act(async () => root!.render(<I18nextProvider i18n={i18n}><WhatIfPanel candidate={c} /></I18nextProvider>));

  it("asks 400 ms after the candidate settles and keeps only the newest answer", async () => {
    const late = deferred<WhatIfResult>();
    const answers = [late.promise, Promise.resolve(whatIf({ sample: true }))];
    await mountPanel({ riskview_whatif: () => answers.shift() }, candidate(100));
    expect(text()).toContain("Computing…");
    await wait(400);
    await rerender(candidate(101));
    await rerender(candidate(101));
    await wait(399);
    expect(calls("riskview_whatif")).toHaveLength(1);
    await wait(1);
    expect(calls("riskview_whatif").map((c) => (c.args as { candidate: WhatIfCandidate }).candidate)).toEqual([candidate(100), candidate(101)]);
    await act(async () => late.resolve(whatIf({ before: { included: 0, pnl: 0, pctOfCapital: null, excluded: 0 } })));
    expect(text()).toContain("before -40.00 USDT");
    expect(text()).toContain("Sample data");
    expect(host!.querySelector("a")?.getAttribute("href")).toContain("/risk?s=portfolio");
  });

  it("shows a failed computation with its fallback", async () => {
    await mountPanel({ riskview_whatif: () => Promise.reject("") }, candidate(100));
    await wait(400);
    expect(text()).toContain("The portfolio risk view could not be computed.");
  });
});
