// The header's action overflow: what goes into "More" as the header narrows.
// A form's save stays in view wherever its start does.
import { describe, expect, it } from "vitest";
import { overflowLevel, type OverflowWidths } from "../src/ui/PageFrame";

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
  ])("%s", (_name, w, level) => {
    expect(overflowLevel({ ...base, ...w })).toBe(level);
  });
});
