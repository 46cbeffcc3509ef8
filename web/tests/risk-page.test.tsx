// Risk & safety in the workspace against a fake shell: the level, balance
// and daily loss fields save only what they should, the portfolio stress
// and crash replay show what the back end answered, and the parts that need
// the strategy bots or the desk link stay away while those do not answer.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { DEFAULT_BOT_STATUS } from "../src/data/bots/types";
import type { RiskState } from "../src/data/risk/types";
import type { RiskViewSnapshot } from "../src/data/riskview/types";
import { RiskWithReadiness } from "../src/app/pages/RiskModule";
import type { VaultStore } from "../src/data/vault/store";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, QUIET_DESK, renderInDesk, routeTo, settler, tearDown, typeInto } from "./harness/page";
import { blank, type Some } from "./harness/records";
import type { RiskLevel } from "../src/bridge/records.gen";

inEnglish();

const LIMITS: Record<string, [number, number, number]> = { cautious: [2, 3, 2], calm: [3, 5, 4], balanced: [5, 8, 6], ambitious: [10, 12, 10], greedy: [20, 20, 15] };
function riskState(over: Some<RiskState> & { level?: RiskLevel } = {}): RiskState {
  const { level = "balanced", ...rest } = over;
  const [lev, pos, loss] = LIMITS[level];
  return blank("RiskState", {
    limits: { level, maxLeverage: lev, maxConcurrentPositions: pos, dailyLossLimitPct: loss },
    balance: 1000,
    maxCapitalQuote: 60,
    closeOnStop: true,
    dailyLossOverridePct: null,
    dailyLossOverrideCapped: false,
    effectiveDailyLossPct: loss,
    viewThresholds: { sameDirectionPct: 80, singleCoinPct: 40, stress20Pct: 15 },
    ...rest,
  });
}

const notFound = (name: string) => () => {
  throw `Command ${name} not found`;
};

let root: Root | null = null;
let host: HTMLElement | null = null;
let fake: FakeShell | null = null;
afterEach(async () => {
  await tearDown(root, host, fake);
  root = host = fake = null;
});
const settle = settler(10, true);

async function mount(answers: Record<string, unknown> = {}) {
  let state = riskState();
  fake = installFakeShell({
    ...QUIET_DESK,
    strategy_list: notFound("strategy_list"),
    strategy_risk_get: notFound("strategy_risk_get"),
    strategy_notes: notFound("strategy_notes"),
    strategy_pnl: notFound("strategy_pnl"),
    link_state: notFound("link_state"),
    bot_status: { ...DEFAULT_BOT_STATUS },
    trades_stats: { totalTrades: 0, wins: 0, losses: 0, netPnlQuote: 0, todayPnlQuote: 0 },
    trades_stats_by_bot: [],
    trades_list: [],
    risk_get: () => state,
    risk_set_level: ({ level }: { level: RiskLevel }) => (state = { ...riskState({ level }), balance: state.balance }),
    risk_set_balance: ({ balance }: { balance: number }) => (state = { ...state, balance }),
    risk_set_daily_loss: ({ pct }: { pct: number | null }) => (state = { ...state, dailyLossOverridePct: pct ?? null }),
    risk_set_view_thresholds: ({ thresholds }: { thresholds: RiskState["viewThresholds"] }) => {
      if (thresholds.sameDirectionPct < 50) throw "viewThresholdSameDirection";
      return (state = { ...state, viewThresholds: thresholds });
    },
    ...answers,
  });
  routeTo("#/risk");
  host = document.createElement("div");
  document.body.append(host);
  root = await renderInDesk(host, <RiskWithReadiness />, { credentials: [] } as unknown as VaultStore);
  await settle(() => !!levelButton("Balanced") && levelButton("Balanced")!.getAttribute("aria-checked") === "true");
}

const levelButton = (name: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('[role="radiogroup"][aria-label="Risk level"] [role="radio"]')].find((b) => b.textContent === name);
const saves = (name: string) => fake!.calls.filter((c) => c.name === name).map((c) => c.args);
const field = (label: string) => {
  const l = [...document.querySelectorAll("label")].find((x) => x.textContent === label)!;
  return document.getElementById(l.htmlFor) as HTMLInputElement;
};
const button = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement | undefined;
const click = (el: HTMLElement) => act(async () => el.click());
const describedText = (input: HTMLElement) =>
  (input.getAttribute("aria-describedby") ?? "")
    .split(/\s+/)
    .filter(Boolean)
    .map((id) => document.getElementById(id)?.textContent ?? "")
    .join(" ");
const leave = (input: HTMLInputElement) => act(async () => input.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));

describe("risk page", () => {
  it("asks before greedy and saves a calmer level at once", async () => {
    await mount();
    await click(levelButton("Greedy")!);
    expect(document.body.textContent).toContain("Greedy · up to 20x leverage · 20 concurrent positions · daily stop -15%");
    expect(saves("risk_set_level")).toEqual([]);
    await click(levelButton("Calm")!);
    await settle(() => saves("risk_set_level").length === 1);
    expect(saves("risk_set_level")).toEqual([{ level: "calm" }]);
    expect(button("I understand the risk")).toBeUndefined();

    await click(levelButton("Greedy")!);
    await click(button("I understand the risk")!);
    await settle(() => saves("risk_set_level").length === 2);
    expect(saves("risk_set_level")[1]).toEqual({ level: "greedy" });
    await settle(() => document.body.textContent!.includes("Max 20x leverage"));
  });

  // What the balance field cannot take stays in it, marked with the reason, and is never saved.
  it.each([
    ["abc", "Not a number as English writes it: for example 1,234.5."],
    ["1e3", "Not a number as English writes it: for example 1,234.5."],
    ["-1", "At least 1."],
    ["0,5", "At least 1."],
    ["", "Enter a value."],
  ])("the balance keeps %j and says %j", async (typed, said) => {
    await mount();
    const balance = field("Simulated balance (USDT)");
    await typeInto(balance, typed);
    await leave(balance);
    expect(balance.value).toBe(typed);
    expect(balance.getAttribute("aria-invalid")).toBe("true");
    expect(describedText(balance)).toContain(said);
    expect(saves("risk_set_balance")).toEqual([]);
  });

  it("saves a real balance, and keeps what was typed when the back end refuses it", async () => {
    let refuse = false;
    await mount({
      risk_set_balance: ({ balance }: { balance: number }) => {
        if (refuse) throw "riskBalanceBelowMin|1";
        return { ...riskState(), balance };
      },
    });
    const balance = field("Simulated balance (USDT)");
    await typeInto(balance, "2500");
    await leave(balance);
    await settle(() => saves("risk_set_balance").length === 1);
    expect(saves("risk_set_balance")).toEqual([{ balance: 2500 }]);
    await settle(() => balance.value === "2500" && balance.getAttribute("aria-invalid") === null);
    refuse = true;
    await typeInto(balance, "3000");
    await leave(balance);
    await settle(() => document.body.textContent!.includes("The simulated balance must be at least 1 USDT; nothing was changed."));
    expect(balance.value).toBe("3000");
  });

  it("keeps the daily loss override until cleared by its button", async () => {
    await mount({});
    const loss = field("My daily loss limit (%)");
    await typeInto(loss, "0");
    await leave(loss);
    expect(document.body.textContent).toContain("Enter a number above 0.");
    expect(loss.value).toBe("0");
    await typeInto(loss, "3");
    await leave(loss);
    await settle(() => saves("risk_set_daily_loss").length === 1);
    await settle(() => loss.value === "3");
    await typeInto(loss, "");
    await leave(loss);
    expect(loss.value).toBe("3");
    expect(saves("risk_set_daily_loss")).toEqual([{ pct: 3 }]);
    await click(button("Use the level's 6%")!);
    await settle(() => saves("risk_set_daily_loss").length === 2);
    expect(saves("risk_set_daily_loss")[1]).toEqual({ pct: null });
  });

  it("shows no strategy part and no raw command failure while the strategy bots do not answer", async () => {
    await mount();
    expect(document.getElementById("risk-strategy")).toBeNull();
    expect(button("Pause all DCA and Grid bots (0)")).toBeUndefined();
    expect(document.body.textContent).not.toMatch(/Command .* not found/);
    expect(document.body.textContent).not.toContain("Phone remote control");
    expect([...document.querySelectorAll(".oe-risknav__title")].map((n) => n.textContent)).toEqual([
      "At risk now",
      "Live readiness",
      "Portfolio stress",
      "Crash replay",
      "Risk level",
      "Open risk",
      "Daily stop",
      "Long hold",
      "LIVE gate",
      "Emergency",
    ]);
  });

  const realOnly: RiskViewSnapshot = blank("RiskViewSnapshot", {
    computedAt: Date.now(),
    sample: false,
    betaDays: 30,
    unpriced: 0,
    exposures: [
      { id: "e1", symbol: "SOLUSDT", direction: "long", live: true, source: "signal", label: "tradingview", capital: 50, mark: 150, stop: 140, liq: null, beta: { beta: 3, raw: 3.47, r2: 0.6, clamped: true }, betaError: null },
    ],
    paper: { exposures: 0, capital: 0, checks: [], scenarios: [] },
    real: {
      exposures: 1,
      capital: 50,
      checks: [{ key: "stress20", level: "danger", value: 30, threshold: 15, sinceMs: null }],
      scenarios: [
        { btcMovePct: -20, book: { pnl: -15, included: 1, excluded: 2, pctOfCapital: -30, btcSharePct: 60, top: [{ id: "e1", symbol: "SOLUSDT", source: "signal", label: "tradingview", pnl: -15, exit: "sl" }] } },
        { btcMovePct: 10, book: { pnl: 5, included: 1, excluded: 0, pctOfCapital: 10, btcSharePct: 60, top: [] } },
      ],
      concentration: { sameDirectionPct: 100, dominant: "long", topCoin: "SOLUSDT", topCoinPct: 100, avgBeta: 3 },
    },
  });

  it("shows the real book alone, its excluded count and a clamped beta", async () => {
    await mount({ riskview_get: realOnly });
    await settle(() => document.body.textContent!.includes("Open exposures"));
    const text = document.getElementById("risk-portfolio")!.textContent!;
    expect(document.querySelector('[aria-label="Book"]')).toBeNull();
    expect(text).toContain("Real money · Capital in bots: 50.00 USDT");
    expect(text).toContain("Not included, no beta: 2. The totals leave them out.");
    expect(text).toContain("3.00*");
    expect(text).toContain("Largest losses at BTC -20%");
    expect(document.querySelector(".oe-risknav__item[data-attention='true']")!.textContent).toContain("Threshold crossed");
  });

  it("refuses a same-direction threshold below 50", async () => {
    await mount({ riskview_get: realOnly });
    await settle(() => !!field("Same direction above, %"));
    await typeInto(field("Same direction above, %"), "45");
    await click(button("Save thresholds")!);
    await settle(() => document.body.textContent!.includes("Same direction: enter 50 to 100%."));
    expect(field("Same direction above, %").value).toBe("45");
  });

  it("replays crash windows and lists losses only for a window that ran", async () => {
    await mount({
      riskview_get: realOnly,
      riskview_replay: {
        sample: false,
        windows: [
          { id: "ftx2022", status: "ok", error: null, btcMovePct: -22.4, btcLowPct: -25, real: { pnl: -9, included: 1, excluded: 0, estimated: 1, pctOfCapital: -18, top: [{ id: "e1", symbol: "SOLUSDT", source: "signal", label: "tradingview", pnl: -9, exit: null, basis: "beta" }] } },
          { id: "mar2020", status: "unavailable", error: "historySignIn", btcMovePct: null, btcLowPct: null, real: null },
        ],
      },
    });
    expect(document.body.textContent).toContain("Today's open book through past crash windows");
    await click(button("Run replay")!);
    await settle(() => document.body.textContent!.includes("FTX, 8-10 Nov 2022"));
    const row = (id: string) => document.querySelector<HTMLElement>(`#risk-replay tr[data-key="${id}"]`)!;
    await click(row("mar2020"));
    expect(document.body.textContent).not.toContain("Largest losses in");
    await click(row("ftx2022"));
    expect(document.body.textContent).toContain("Largest losses in FTX, 8-10 Nov 2022");
    expect(document.body.textContent).toContain("estimated (beta)");
    await click(row("ftx2022"));
    expect(document.body.textContent).not.toContain("Largest losses in");
  });

  it("shows the strategy budget, its tiles and the DCA and Grid stops once the strategy bots answer", async () => {
    const bot = { id: "sb_aaaaaaaaaaaa", name: "Night DCA", kind: "dca", symbol: "ETHUSDT", createdAt: 1, runState: "inCycle", acceptingNewCycles: true, openCycle: blank("OpenCycleView", { avgEntry: 1, notional: 10, unrealizedQuote: 0, openedAt: 1 }) };
    await mount({
      strategy_list: [bot],
      strategy_risk_get: { balance: 1000, budgetCapPct: 50, reservedBudget: 300, peakPnlQuote: 20, pnlQuote: 5, breakerBudget: 300, portfolioDdPct: 10, tripped: false, breakerBots: 1, botCount: 1 },
      strategy_notes: [],
      strategy_pnl: { totals: null, recent: [] },
      strategy_close_all: { closed: 1, unpriced: 0 },
    });
    await settle(() => !!document.getElementById("risk-strategy"));
    const nav = [...document.querySelectorAll(".oe-risknav__item")].find((n) => n.textContent!.startsWith("DCA/Grid budget"))!;
    expect(nav.textContent).toContain("Reserved: 300 USDT");
    expect(document.body.textContent).toContain("Cap 500.00 USDT · 200.00 USDT free");
    expect(document.body.textContent).toContain("Breaker at 30.00 USDT · bots: 1");
    await click(button("Close all DCA and Grid cycles (1)")!);
    const dialog = document.querySelector('[role="alertdialog"], [role="dialog"]')!;
    expect(dialog.textContent).toContain("CLOSE");
    expect(saves("strategy_close_all")).toEqual([]);
  });
});
