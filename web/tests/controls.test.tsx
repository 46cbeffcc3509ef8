// The shared page controls: table levels and folding, segmented and tab
// keyboard moves, the meter, and the data table's rows in the DOM.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { describe, expect, it, vi } from "vitest";
import { i18n } from "../src/i18n";
import { clampFraction, meterTone } from "../src/ui/controls/basic";
import { DataTable, foldOrder, levelColumns, type Column } from "../src/ui/controls/DataTable";
import { placeTooltip } from "../src/ui/Tooltip";
import { Segmented, segmentKey, tabStop } from "../src/ui/controls/Segmented";
import { tabKey, tabSwitchStep } from "../src/ui/controls/TabStrip";
import { inEnglish } from "./harness/page";

inEnglish();

type Row = { id: string; a: number };
const col = (id: string, over: Partial<Column<Row>> = {}): Column<Row> => ({ id, header: id.toUpperCase(), cell: (r) => `${id}${r.a}`, ...over });
const COLUMNS = [col("name"), col("p2a", { priority: 2 }), col("p3", { priority: 3 }), col("kept", { priority: 3, keep: true }), col("p2b", { priority: 2 }), col("only", { detailOnly: true })];

describe("data table columns", () => {
  it.each<[number, string[]]>([
    [3, ["name", "p2a", "p3", "kept", "p2b"]],
    [2, ["name", "p2a", "p2b"]],
    [1, ["name"]],
  ])("level %s shows %j", (level, ids) => {
    expect(levelColumns(COLUMNS, level).map((c) => c.id)).toEqual(ids);
  });

  it("folds the highest priority number first, rightmost first, never the first or kept columns", () => {
    expect(foldOrder(levelColumns(COLUMNS, 3))).toEqual(["p3", "p2b", "p2a"]);
  });

  it("a 600 px table hides priority 2 and 3 and offers a details button; clicks on buttons inside a row do not activate it", async () => {
    const host = document.createElement("div");
    document.body.append(host);
    Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => 600 });
    const activate = vi.fn();
    const action = vi.fn();
    const root = createRoot(host);
    await act(async () =>
      root.render(
        <I18nextProvider i18n={i18n}>
          <DataTable
            label="Bots"
            columns={COLUMNS}
            rows={[{ id: "x", a: 1 }, { id: "y", a: 2 }]}
            rowKey={(r) => r.id}
            onRowActivate={activate}
            actions={() => (
              <button type="button" onClick={action}>
                Go
              </button>
            )}
          />
        </I18nextProvider>,
      ),
    );
    const headers = [...host.querySelectorAll("thead th")].map((th) => th.textContent);
    expect(headers).toContain("Details");
    expect(headers).toContain("NAME");
    expect(headers).not.toContain("P2A");
    const go = host.querySelector<HTMLButtonElement>("tbody button:not([aria-expanded])")!;
    await act(async () => go.click());
    expect(action).toHaveBeenCalledTimes(1);
    expect(activate).not.toHaveBeenCalled();
    const details = host.querySelector<HTMLButtonElement>('tbody button[aria-expanded="false"]')!;
    expect(details.getAttribute("aria-label")).toBe("Show details");
    await act(async () => details.click());
    expect(host.textContent).toContain("p2a1");
    expect(host.textContent).toContain("only1");
    expect(activate).not.toHaveBeenCalled();
    await act(async () => (host.querySelector("tbody td:nth-child(2)") as HTMLElement).click());
    expect(activate).toHaveBeenCalledWith({ id: "x", a: 1 });
    await act(async () => root.unmount());
    delete (HTMLElement.prototype as { clientWidth?: number }).clientWidth;
  });
});

describe("keyboard moves", () => {
  const opts = [
    { value: "a", label: "A" },
    { value: "b", label: "B", disabled: true },
    { value: "c", label: "C" },
  ] as const;
  it.each<[string, string, string | null]>([
    ["a", "ArrowRight", "c"],
    ["c", "ArrowDown", "a"],
    ["a", "ArrowLeft", "c"],
    ["c", "Home", "a"],
    ["a", "End", "c"],
    ["a", "Enter", null],
  ])("segmented from %s with %s → %s", (from, key, to) => {
    expect(segmentKey(opts, from as "a", key)).toBe(to);
  });

  it("the tab stop is the selected option when enabled, else the first enabled; all disabled ignores keys", () => {
    expect(tabStop(opts, "b" as never)).toBe("a");
    expect(tabStop(opts, "c")).toBe("c");
    const off = opts.map((o) => ({ ...o, disabled: true }));
    expect(segmentKey(off, "a", "ArrowRight")).toBeNull();
  });

  it.each<[string | null, string, string | null]>([
    ["x", "ArrowRight", "y"],
    ["z", "ArrowRight", "x"],
    ["x", "ArrowLeft", "z"],
    [null, "ArrowRight", "y"],
    ["y", "End", "z"],
  ])("tabs from %s with %s → %s", (from, key, to) => {
    expect(tabKey([{ id: "x", label: "X" }, { id: "y", label: "Y" }, { id: "z", label: "Z" }], from as "x", key)).toBe(to);
  });

  const k = (key: string, m: Partial<Record<"metaKey" | "ctrlKey" | "shiftKey" | "altKey", boolean>>, code = "") => ({
    key,
    code,
    metaKey: false,
    ctrlKey: false,
    shiftKey: false,
    altKey: false,
    ...m,
  });
  it.each<[string, ReturnType<typeof k>, boolean, number]>([
    ["Cmd+Shift+] on macOS", k("}", { metaKey: true, shiftKey: true }), true, 1],
    ["Cmd+Shift+[ on macOS", k("{", { metaKey: true, shiftKey: true }), true, -1],
    ["Ctrl+Shift+Right elsewhere", k("ArrowRight", { ctrlKey: true, shiftKey: true }), false, 1],
    ["Ctrl+Shift+Right on macOS", k("ArrowRight", { ctrlKey: true, shiftKey: true }), true, 0],
    ["Ctrl+Right without Shift", k("ArrowRight", { ctrlKey: true }), false, 0],
  ])("%s switches by %s", (_n, e, mac, step) => {
    expect(tabSwitchStep(e, mac)).toBe(step);
  });
});

// The segmented control's own layout, with the widths a browser would give:
// the options' widths on one line and the room of the parent.
describe("segmented control layout", () => {
  function laidOut(room: number, widths: Record<string, number>, fill: boolean) {
    const rect = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      return { width: widths[this.dataset.value ?? ""] ?? 0, height: 28, top: 0, left: 0, right: 0, bottom: 0, x: 0, y: 0, toJSON: () => ({}) } as DOMRect;
    });
    const host = document.createElement("div");
    Object.defineProperty(host, "clientWidth", { value: room });
    document.body.append(host);
    const root = createRoot(host);
    const options = Object.keys(widths).map((value) => ({ value, label: value }));
    act(() => root.render(<Segmented label="Choice" value={options[0].value} options={options} onChange={() => {}} fill={fill} />));
    const group = host.querySelector<HTMLElement>(".oe-seg")!;
    const out = { grid: group.dataset.grid === "true", columns: group.style.gridTemplateColumns };
    act(() => root.unmount());
    host.remove();
    rect.mockRestore();
    return out;
  }

  it.each<[string, number, Record<string, number>, boolean, { grid: boolean; columns: string }]>([
    ["options that fit stay on their line", 300, { a: 60, b: 80, c: 70 }, false, { grid: false, columns: "" }],
    // The backtest's Window in a 280 px pane: six options in 248 px.
    ["six options past the room go in even rows", 248, { "30d": 62, "90d": 62, "180d": 70, "1y": 64, "2y": 72, custom: 68 }, false, { grid: true, columns: "repeat(3, minmax(0, 1fr))" }],
    // "Scaled to budget" beside "Fixed USDT": their sum fits, but filling the
    // row each gets half of it, less than the longer one needs.
    ["filling the row, each option needs the widest one's room", 248, { fixed: 90, weights: 130 }, true, { grid: true, columns: "repeat(1, minmax(0, 1fr))" }],
    ["filling the row with room for the widest twice stays on the line", 300, { fixed: 90, weights: 130 }, true, { grid: false, columns: "" }],
  ])("%s", (_name, room, widths, fill, want) => {
    expect(laidOut(room, widths, fill)).toEqual(want);
  });
});

describe("meter", () => {
  it.each<[number, number, string]>([
    [-1, 0, "ok"],
    [0.49, 0.49, "ok"],
    [0.5, 0.5, "warn"],
    [0.8, 0.8, "danger"],
    [3, 1, "danger"],
    [Number.NaN, 0, "ok"],
  ])("%s → %s (%s)", (f, clamped, tone) => {
    expect(clampFraction(f)).toBe(clamped);
    expect(meterTone(clampFraction(f))).toBe(tone);
  });
});

describe("tooltip placement", () => {
  const view = { width: 1000, height: 800 };
  const tip = { width: 100, height: 30 };
  it.each<[string, { top: number; left: number; width: number; height: number }, "top" | "bottom" | "left" | "right", "start" | "center" | "end", { top: number; left: number }]>([
    ["above, centred", { top: 300, left: 400, width: 60, height: 20 }, "top", "center", { top: 264, left: 380 }],
    ["below when too near the top", { top: 20, left: 400, width: 60, height: 20 }, "top", "center", { top: 46, left: 380 }],
    ["above when too near the bottom", { top: 760, left: 400, width: 60, height: 20 }, "bottom", "start", { top: 724, left: 400 }],
    ["aligned to the end", { top: 300, left: 400, width: 60, height: 20 }, "bottom", "end", { top: 326, left: 360 }],
    ["right of the anchor", { top: 300, left: 400, width: 60, height: 20 }, "right", "center", { top: 295, left: 466 }],
    ["clamped 8 px inside", { top: 300, left: 0, width: 20, height: 20 }, "left", "center", { top: 295, left: 8 }],
  ])("%s", (_n, anchor, placement, align, want) => {
    expect(placeTooltip(anchor, tip, view, placement, align)).toEqual(want);
  });
});
