// Open orders on the exchange: the owner column, and a failed read that keeps
// the last list marked stale.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { OpenOrders } from "../src/features/positions/OpenOrders";
import { orderKey, ownerCell, sideText, typeText, type OpenOrderView, type OrderOwner } from "../src/features/positions/orders";
import { t } from "../src/i18n";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, renderTranslated, settler, tearDown } from "./harness/page";
import { blank, type Some } from "./harness/records";

inEnglish();

const order = (over: Some<OpenOrderView> = {}): OpenOrderView =>
  blank("OpenOrderView", {
    id: 11,
    symbol: "BTCUSDT",
    side: "SELL",
    orderType: "STOP_MARKET",
    algo: true,
    trigger: 90,
    price: null,
    qty: null,
    closePosition: true,
    owner: null,
    ...over,
  });

describe("order rows", () => {
  it.each<[string, OrderOwner | null, ReturnType<typeof ownerCell>]>([
    ["no owner", null, null],
    ["signal bot by kind", { botId: "tradingview", botName: "Breakout", signal: true, role: "stop" }, { link: null, name: "TradingView", role: "stop" }],
    ["signal bot of an unknown kind", { botId: "legacy", botName: "Old bot", signal: true, role: "takeProfit" }, { link: null, name: "Old bot", role: "take profit" }],
    ["strategy bot", { botId: "sb_ab/12", botName: "Night grid", signal: false, role: "oldStop" }, { link: "/bots/sb_ab%2F12", name: "Night grid", role: "replaced stop, cancel pending" }],
  ])("owner: %s", (_, owner, want) => {
    expect(ownerCell(t, owner)).toEqual(want);
  });

  it("keys, sides and types", () => {
    expect([orderKey(order()), orderKey(order({ algo: false }))]).toEqual(["a11", "o11"]);
    expect(["SELL", "buy", "HOLD"].map((s) => sideText(t, s))).toEqual(["Sell", "Buy", "HOLD"]);
    expect([typeText(t, order()), typeText(t, order({ algo: false, orderType: "LIMIT" }))]).toEqual(["STOP_MARKET · conditional", "LIMIT"]);
  });
});

let root: Root | null = null;
let host: HTMLElement | null = null;
let fake: FakeShell | null = null;
afterEach(async () => {
  await tearDown(root, host, fake);
  root = host = fake = null;
});

const settle = settler(10, true);

describe("open orders section", () => {
  it("a failed refresh keeps the list and marks it stale", async () => {
    const answers: unknown[] = [[order()], "binanceRefused|-1021 Timestamp outside the window"];
    fake = installFakeShell({
      exchange_open_orders: () => {
        const a = answers.shift();
        if (typeof a === "string") throw a;
        return a;
      },
    });
    host = document.createElement("div");
    document.body.append(host);
    root = await renderTranslated(host, <OpenOrders exchangeId="binance" />);
    await settle(() => !!document.querySelector('tr[data-key="a11"]'));
    expect(fake.calls[0]).toEqual({ name: "exchange_open_orders", args: { exchangeId: "binance" } });
    expect(document.querySelector('tr[data-key="a11"]')!.textContent).toContain("Closes position");
    expect(document.body.textContent).toContain("Not from this app");

    const refresh = [...document.querySelectorAll("button")].find((b) => b.textContent === "Refresh")!;
    await act(async () => refresh.click());
    await settle(() => !!document.querySelector('[role="alert"]'));
    expect(document.querySelector('[role="alert"]')!.textContent).toBe("Stale · last refresh failed The exchange refused it: -1021 Timestamp outside the window");
    expect(document.querySelector('tr[data-key="a11"]')).not.toBeNull();
  });
});
