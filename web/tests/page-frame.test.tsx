// The header's action overflow: what goes into "More" as the header narrows.
// A form's save never does; the level settles at every width.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { describe, expect, it, vi } from "vitest";
import { i18n } from "../src/i18n";
import { FrameSlotsContext } from "../src/ui/frame";
import { overflowLevel, PageFrame, type OverflowWidths } from "../src/ui/PageFrame";
import { inEnglish } from "./harness/page";

inEnglish();

const base: OverflowWidths = { title: 200, secondary: null, save: null, primary: null, more: 32, toggle: 32, gap: 8, available: 0 };

describe("header overflow", () => {
  it.each<[string, Partial<OverflowWidths>, 0 | 1 | 2]>([
    // A bot's form: its start is on the page, so its save never leaves the header.
    ["a save without a primary, in room for it", { save: 110, available: 400 }, 0],
    ["a save without a primary, in room for More only", { save: 110, available: 290 }, 0],
    ["a save and a secondary group, in room for More and the save", { secondary: 80, save: 110, available: 400 }, 1],
    // A form whose start is the primary action: the save goes with it.
    ["secondary, save and primary, in room for all", { secondary: 80, save: 110, primary: 150, available: 620 }, 0],
    ["secondary, save and primary, in room for More, save and primary", { secondary: 80, save: 110, primary: 150, available: 560 }, 1],
    ["secondary, save and primary, in room for More only", { secondary: 80, save: 110, primary: 150, available: 300 }, 2],
    ["a secondary group and a primary, in room for More and the primary", { secondary: 80, primary: 150, available: 440 }, 1],
    // The save stays when the primary goes; before that the title gives way down to its crumbs.
    ["secondary, save and primary, in room for More and the save", { secondary: 80, save: 110, primary: 150, available: 400 }, 2],
    ["secondary, save and primary, in room beside a title cut to its crumbs", { titleMin: 90, secondary: 80, save: 110, primary: 150, available: 450 }, 1],
    ["a lone primary beside a title cut to its crumbs", { titleMin: 60, primary: 150, available: 300 }, 0],
    ["a lone primary without room beside its crumbs", { titleMin: 60, primary: 150, available: 250 }, 2],
  ])("%s", (_name, w, level) => {
    expect(overflowLevel({ ...base, ...w })).toBe(level);
  });
});

// A header laid out as the browser does: the slots share what the other boxes
// leave, the actions at their own width and the heading the rest, each read
// rounded to whole pixels, as the browser's clientWidth is.
const W = { title: 111.3, crumbs: 72.4, more: 30, toggle: 30, global: 549.35, gap: 8 };
function layOut(header: HTMLElement, width: () => number) {
  const own = (el: Element): number => {
    const fixed = Number(el.getAttribute("data-w"));
    if (fixed) return fixed;
    if (el.classList.contains("oe-copy__title")) return W.title;
    if (el.classList.contains("oe-copy__crumbs")) return W.crumbs;
    if (el.classList.contains("oe-more") || el.classList.contains("oe-copy__more") || el.classList.contains("oe-copy__toggle") || el.classList.contains("oe-iconbtn")) return W.more;
    if (el === header) return width();
    if (el.classList.contains("oe-header__global")) return W.global;
    if (el.classList.contains("oe-header__heading")) return Math.max(0, width() - W.global - own(header.querySelector(".oe-header__actions")!));
    const row = [...el.children].filter((c) => !c.classList.contains("oe-frame__copy"));
    return row.reduce((sum, c) => sum + own(c), 0) + W.gap * Math.max(0, row.length - 1);
  };
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    return { width: own(this), height: 20, top: 0, left: 0, right: own(this), bottom: 20, x: 0, y: 0, toJSON: () => ({}) } as DOMRect;
  });
  vi.spyOn(Element.prototype, "clientWidth", "get").mockImplementation(function (this: Element) {
    return Math.round(own(this));
  });
}

describe("header overflow in a laid-out header", () => {
  it("settles at every header width from 900 to 1300 px, the save always in view", async () => {
    const header = document.createElement("header");
    header.className = "oe-header";
    const [heading, actions] = ["oe-header__heading", "oe-header__actions", "oe-header__global"].map((c) => {
      const el = document.createElement("div");
      el.className = c;
      header.append(el);
      return el;
    });
    const page = document.createElement("div");
    document.body.append(header, page);
    let width = 900;
    layOut(header, () => width);
    const errors: unknown[] = [];
    const root = createRoot(page, { onUncaughtError: (e) => errors.push(e), onCaughtError: (e) => errors.push(e) });
    const frame = () => (
      <I18nextProvider i18n={i18n}>
        <FrameSlotsContext.Provider value={{ heading, actions }}>
          <PageFrame
            key="frame"
            title="New grid bot"
            crumbs={[{ label: "Bots" }, { label: "Grid bots", to: "/bots/grid" }]}
            secondary={<button data-w="66.4">Cancel</button>}
            save={<button data-w="91.6">Create bot</button>}
            primary={<button data-w="128.7">Create and start</button>}
            right={<div />}
          />
        </FrameSlotsContext.Provider>
      </I18nextProvider>
    );
    const wrong: string[] = [];
    for (width = 900; width <= 1300; width += 1) {
      await act(async () => root.render(frame()));
      const bar = actions.querySelector(".oe-frame__actions")!;
      const shown = [...bar.children].map((c) => (c.classList.contains("oe-more") ? "More" : c.textContent)).filter(Boolean);
      const level = overflowLevel({ title: W.title, titleMin: W.crumbs, secondary: 66.4, save: 91.6, primary: 128.7, more: W.more, toggle: W.toggle, gap: W.gap, available: width - W.global });
      const want = [level === 0 ? "Cancel" : "More", "Create bot", ...(level < 2 ? ["Create and start"] : [])];
      if (shown.join("|") !== want.join("|")) wrong.push(`${width}: ${shown.join("|")} (want ${want.join("|")})`);
    }
    await act(async () => root.unmount());
    header.remove();
    page.remove();
    expect(errors.map(String)).toEqual([]);
    expect(wrong).toEqual([]);
  });
});
