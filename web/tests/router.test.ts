// Route matching, navigation with guards, the sidebar's modes and mapping,
// badges and shortcuts.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { badgeCountText, navBadges, navItemFor, railDot, readGroups, sidebarMode } from "../src/app/navigation";
import { shortcutFor } from "../src/app/shortcuts";
import { groupShown } from "../src/app/Sidebar";
import type { BotDeskStatus } from "../src/features/bots/types";
import type { StrategyBotView } from "../src/features/strategy/types";
import { addGuard, navigate, navState, resetRouter, startRouter } from "../src/router/router";
import { parseHash, pathWithQuery } from "../src/router/routes";
import { blank } from "./harness/records";

describe("route matching", () => {
  it.each<[string, string, Record<string, string>, string]>([
    ["#/bots/", "bots", {}, "/bots"],
    ["#/bots/dca", "dcaBots", {}, "/bots/dca"],
    ["#/bots/dca/new", "dcaNew", {}, "/bots/dca/new"],
    ["#/bots/new", "botNew", {}, "/bots/new"],
    ["#/bots/tradingview", "tvBot", {}, "/bots/tradingview"],
    ["#/bots/sb_abcdefgh2345", "botDetail", { botId: "sb_abcdefgh2345" }, "/bots/sb_abcdefgh2345"],
    ["#/bots/signal%2Dpump", "botDetail", { botId: "signal-pump" }, "/bots/signal%2Dpump"],
    ["#/bots/%E0%A4%A", "notFound", {}, "/bots/%E0%A4%A"],
    ["#/backtest/run7?x=1", "backtestReport", { runId: "run7" }, "/backtest/run7"],
    ["#/settings?tab=keys", "settings", {}, "/settings"],
    ["#/", "notFound", {}, "/"],
    ["", "notFound", {}, "/"],
    ["#//risk//", "risk", {}, "//risk"],
    ["#/nowhere", "notFound", {}, "/nowhere"],
  ])("%j → %s", (hash, id, params, path) => {
    const r = parseHash(hash);
    expect(r.id).toBe(id);
    expect(r.params).toEqual(params);
    expect(r.path).toBe(path);
  });

  it("reads the query and builds one without empty values", () => {
    expect(parseHash("#/risk?s=level&x=a%20b").query.get("x")).toBe("a b");
    expect(pathWithQuery("/settings", { tab: "keys", q: "", n: null, u: undefined })).toBe("/settings?tab=keys");
    expect(pathWithQuery("/settings", { q: "" })).toBe("/settings");
  });
});

describe("navigation", () => {
  beforeEach(() => {
    resetRouter();
    window.history.replaceState({}, "", "/");
  });
  afterEach(() => resetRouter());

  it("an empty hash starts at the dashboard without a new entry; a hash already there stays", () => {
    const before = window.history.length;
    startRouter("");
    expect(window.location.hash).toBe("#/dashboard");
    expect(navState().kind).toBe("initial");
    expect(window.history.length).toBe(before);
    window.history.replaceState({}, "", "/#/risk");
    startRouter("#/history");
    expect(navState().route.id).toBe("risk");
  });

  it("navigates, records where it came from, and adds no entry for the same page or a replace", () => {
    startRouter("");
    const start = window.history.length;
    expect(navigate("bots")).toBe(true);
    expect(window.location.hash).toBe("#/bots");
    expect(navState()).toMatchObject({ kind: "push", from: "/dashboard" });
    expect(window.history.state).toEqual({ oeFrom: "/dashboard" });
    expect(window.history.length).toBe(start + 1);
    expect(navigate("/bots")).toBe(true);
    expect(window.history.length).toBe(start + 1);
    navigate("/settings?tab=keys", true);
    expect(window.history.length).toBe(start + 1);
    expect(navState().route.id).toBe("settings");
  });

  it("a guard blocks, and its retry performs the navigation once allowed", () => {
    startRouter("");
    let allow = false;
    let retry: (() => void) | null = null;
    const off = addGuard((r) => {
      retry = r;
      return allow;
    });
    expect(navigate("/risk")).toBe(false);
    expect(window.location.hash).toBe("#/dashboard");
    allow = true;
    retry!();
    expect(window.location.hash).toBe("#/risk");
    off();
  });

  it("a guard that refuses a back navigation puts the address back", () => {
    startRouter("");
    navigate("/risk");
    const off = addGuard(() => false);
    window.history.replaceState({}, "", "#/history");
    window.dispatchEvent(new PopStateEvent("popstate"));
    expect(window.location.hash).toBe("#/risk");
    expect(navState().route.id).toBe("risk");
    off();
    window.history.replaceState({}, "", "#/");
    window.dispatchEvent(new PopStateEvent("popstate"));
    expect(window.location.hash).toBe("#/dashboard");
    expect(navState().kind).toBe("pop");
  });
});

describe("sidebar", () => {
  it.each<[number, boolean, boolean, string]>([
    [859, false, false, "drawer"],
    [859, true, true, "drawer"],
    [860, false, false, "rail"],
    [860, true, false, "rail"],
    [1279, false, true, "expanded"],
    [1280, false, true, "expanded"],
    [1280, true, false, "rail"],
  ])("width %s, collapsed %s, pinned %s → %s", (w, c, p, mode) => {
    expect(sidebarMode(w, c, p)).toBe(mode);
  });

  const strategy = [{ id: "sb_aaaaaaaaaaaa", kind: "grid" }] as StrategyBotView[];
  it.each<[string, Record<string, string>, string | null, string | null]>([
    ["dcaNew", {}, null, "dcaBots"],
    ["accounts", {}, null, "settings"],
    ["presetDetail", { presetId: "x" }, null, "presets"],
    ["botDetail", { botId: "sb_aaaaaaaaaaaa" }, "/bots", "bots"],
    ["botDetail", { botId: "sb_aaaaaaaaaaaa" }, "/dashboard", "gridBots"],
    ["botDetail", { botId: "signal-spot" }, null, "bots"],
    ["notFound", {}, null, null],
  ])("route %s %j from %s → nav item %s", (id, params, from, item) => {
    expect(navItemFor(id as never, params, from, strategy)).toBe(item);
  });

  it("the current item's group shows even when stored collapsed; a rail shows every group", () => {
    expect(groupShown("expanded", "bots", "dcaBots", { bots: false })).toBe(true);
    expect(groupShown("expanded", "research", "dcaBots", { research: false })).toBe(false);
    expect(groupShown("rail", "research", "dcaBots", { research: false })).toBe(true);
  });

  it("stored groups that cannot be read count as all open", () => {
    window.localStorage.setItem("ovald-fenu-nav-groups", "{not json");
    expect(readGroups()).toEqual({});
    window.localStorage.setItem("ovald-fenu-nav-groups", JSON.stringify({ bots: false, x: "y" }));
    expect(readGroups()).toEqual({ bots: false });
    window.localStorage.clear();
  });

  it("badges wait for the status, then count running bots, open positions and live use", () => {
    const status: BotDeskStatus = blank("BotDeskStatus", {
      liveTradingEnabled: true,
      tradingview: { kind: "tradingview", mode: "live", live: true },
      tradingviewRunning: true,
      openPositions: [{ live: true }, { live: false }],
      killSwitchTripped: true,
      btcRegime: "break",
    });
    const bots = [
      { id: "a", kind: "dca", acceptingNewCycles: true, runState: "armed", openCycle: null },
      { id: "b", kind: "dca", acceptingNewCycles: false, runState: "stopped", openCycle: { seq: 1 } },
      { id: "c", kind: "grid", acceptingNewCycles: true, runState: "dead", openCycle: null },
    ] as unknown as StrategyBotView[];
    expect(navBadges({ status, statusLoaded: false, strategy: bots, liveViews: [], keyCount: 0 })).toEqual({});
    const b = navBadges({ status, statusLoaded: true, strategy: bots, liveViews: [], keyCount: 0 });
    expect(badgeCountText(b.bots!)).toBe("3/4");
    expect(badgeCountText(b.dcaBots!)).toBe("2/2");
    expect(badgeCountText(b.gridBots!)).toBe("0/1");
    expect(b.positions).toMatchObject({ count: 2, chips: [{ label: "R" }] });
    expect(b.settings?.dots).toEqual([{ tone: "warn", labelKey: "nav.badge.noKey" }]);
    expect(b.risk?.dots.map((d) => d.tone)).toEqual(["danger", "warn"]);
    expect(b.risk?.chips.map((c) => c.label)).toEqual(["LIVE"]);
    expect(railDot(b.risk)).toBe("danger");
    expect(railDot(b.positions)).toBe("danger");
    expect(railDot({ dots: [], chips: [], count: 2 })).toBe("accent");
    expect(railDot({ dots: [], chips: [], count: 0 })).toBe(null);
  });
});

describe("shortcuts", () => {
  const key = (k: string, mods: Partial<Record<"metaKey" | "ctrlKey" | "altKey" | "shiftKey", boolean>> = {}, code?: string) => ({
    key: k,
    code,
    metaKey: false,
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });
  it.each<[string, ReturnType<typeof key>, boolean, boolean, unknown]>([
    ["Ctrl+3 elsewhere", key("3", { ctrlKey: true }), false, false, { kind: "go", path: "/bots/dca" }],
    ["Cmd+9 on macOS", key("9", { metaKey: true }), true, false, { kind: "go", path: "/risk" }],
    ["Ctrl+3 on macOS", key("3", { ctrlKey: true }), true, false, null],
    ["Ctrl+Shift+3", key("3", { ctrlKey: true, shiftKey: true }), false, false, null],
    ["Ctrl+,", key(",", { ctrlKey: true }), false, false, { kind: "go", path: "/settings" }],
    ["Ctrl+B", key("b", { ctrlKey: true }), false, true, { kind: "toggleSidebar" }],
    ["Cmd+[ on macOS", key("[", { metaKey: true }), true, false, { kind: "back" }],
    ["Cmd+] by key code", key("å", { metaKey: true }, "BracketRight"), true, false, { kind: "forward" }],
    ["Cmd+[ in a field", key("[", { metaKey: true }), true, true, null],
    ["Alt+Left", key("ArrowLeft", { altKey: true }), false, false, { kind: "back" }],
    ["Alt+Left in a field", key("ArrowLeft", { altKey: true }), false, true, { kind: "swallow" }],
    ["n", key("n"), false, false, { kind: "go", path: "/bots/new" }],
    ["n in a field", key("n"), false, true, null],
    ["/", key("/"), false, false, { kind: "search" }],
    ["/ in a field", key("/"), false, true, null],
    ["Escape", key("Escape"), false, true, { kind: "closeDrawer" }],
  ])("%s", (_name, e, mac, inField, action) => {
    expect(shortcutFor(e, mac, inField)).toEqual(action);
  });
});
