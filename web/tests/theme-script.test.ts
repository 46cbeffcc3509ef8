import { afterEach, describe, expect, it, vi } from "vitest";
import html from "../index.html?raw";

const inline = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);

function runWith(stored: string | null | Error, systemDark: boolean | Error): string | null {
  document.documentElement.removeAttribute("data-theme");
  vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
    if (stored instanceof Error) throw stored;
    return stored;
  });
  window.matchMedia = ((query: string) => {
    if (systemDark instanceof Error) throw systemDark;
    return { matches: query === "(prefers-color-scheme: dark)" && systemDark } as MediaQueryList;
  }) as typeof window.matchMedia;
  new Function(inline[0])();
  return document.documentElement.getAttribute("data-theme");
}

afterEach(() => {
  delete (window as { matchMedia?: unknown }).matchMedia;
});

describe("pre-paint theme script", () => {
  it("is the document's only inline script", () => {
    expect(inline).toHaveLength(1);
  });

  it.each<[string | null | Error, boolean | Error, string]>([
    [null, true, "light"],
    [null, false, "light"],
    ["light", true, "light"],
    ["dark", false, "dark"],
    ["contrast", false, "contrast"],
    ["system", true, "dark"],
    ["system", false, "light"],
    ["sepia", true, "dark"],
    [new Error("storage denied"), true, "light"],
    ["system", new Error("no media queries"), "light"],
  ])("stored %s, system dark %s → %s", (stored, dark, expected) => {
    expect(runWith(stored, dark)).toBe(expected);
  });
});
