// Colour modes and the motion level, against a system whose preferences the
// test changes.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { applyMotionLevel, motionState, setMotionPref, tweenNumber } from "../src/ui/motion";
import { nextThemeMode, readThemeMode, resolveTheme, ThemeProvider, useTheme, type ThemeValue } from "../src/ui/theme";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// A stand-in for the system's media queries.
const media = new Map<string, { matches: boolean; handlers: Set<(e: { matches: boolean }) => void> }>();
function system(query: string, matches: boolean) {
  const q = media.get(query) ?? { matches, handlers: new Set() };
  q.matches = matches;
  media.set(query, q);
  for (const h of [...q.handlers]) h({ matches });
}
beforeEach(() => {
  media.clear();
  window.localStorage.clear();
  vi.stubGlobal("matchMedia", (query: string) => {
    if (!media.has(query)) media.set(query, { matches: false, handlers: new Set() });
    const q = media.get(query)!;
    return {
      get matches() {
        return q.matches;
      },
      addEventListener: (_: string, h: (e: { matches: boolean }) => void) => q.handlers.add(h),
      removeEventListener: (_: string, h: (e: { matches: boolean }) => void) => q.handlers.delete(h),
    };
  });
});
afterEach(() => vi.unstubAllGlobals());

describe("theme", () => {
  it.each<[string | null, string]>([
    [null, "light"],
    ["dark", "dark"],
    ["contrast", "contrast"],
    ["system", "system"],
    ["sepia", "light"],
  ])("stored %j reads as %s", (stored, mode) => {
    if (stored !== null) window.localStorage.setItem("ovald-fenu-theme", stored);
    expect(readThemeMode()).toBe(mode);
  });

  it("cycles light → dark → contrast → system → light; system never resolves to contrast", () => {
    expect(["light", "dark", "contrast", "system"].map((m) => nextThemeMode(m as never))).toEqual(["dark", "contrast", "system", "light"]);
    expect(resolveTheme("system", true)).toBe("dark");
    expect(resolveTheme("system", false)).toBe("light");
    expect(resolveTheme("light", true)).toBe("light");
  });

  it("a first start shows light even when the system prefers dark; system mode follows the system at once", async () => {
    system("(prefers-color-scheme: dark)", true);
    let theme!: ThemeValue;
    function Probe() {
      theme = useTheme();
      return null;
    }
    const root = createRoot(document.createElement("div"));
    await act(async () => root.render(<ThemeProvider><Probe /></ThemeProvider>));
    expect(document.documentElement.dataset.theme).toBe("light");
    await act(async () => theme.setMode("system"));
    expect(window.localStorage.getItem("ovald-fenu-theme")).toBe("system");
    expect(document.documentElement.dataset.theme).toBe("dark");
    await act(async () => system("(prefers-color-scheme: dark)", false));
    expect(document.documentElement.dataset.theme).toBe("light");
    await act(async () => theme.cycle());
    expect(theme.mode).toBe("light");
    await act(async () => root.unmount());
  });

  it("useTheme outside the provider is an error", async () => {
    function Bad() {
      useTheme();
      return null;
    }
    const root = createRoot(document.createElement("div"));
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(act(async () => root.render(<Bad />))).rejects.toThrow(/ThemeProvider/);
    quiet.mockRestore();
  });
});

describe("motion", () => {
  it("the system's reduced motion makes every preference off, and its end restores the preference", () => {
    window.localStorage.setItem("vorlo-motion", "reduced");
    system("(prefers-reduced-motion: reduce)", true);
    applyMotionLevel();
    expect(motionState()).toMatchObject({ pref: "reduced", level: "off", animate: false });
    expect(document.documentElement.dataset.motion).toBe("off");
    setMotionPref("full");
    expect(motionState().level).toBe("off");
    system("(prefers-reduced-motion: reduce)", false);
    expect(motionState()).toMatchObject({ level: "full", animate: true });
    expect(window.localStorage.getItem("vorlo-motion")).toBe("full");
  });

  it("an unknown stored preference is full", () => {
    window.localStorage.setItem("vorlo-motion", "sometimes");
    applyMotionLevel();
    expect(motionState().pref).toBe("full");
  });

  it("a tween jumps to the end when animation is off or the values are not finite", () => {
    setMotionPref("off");
    const seen: number[] = [];
    tweenNumber(0, 10, (v) => seen.push(v));
    tweenNumber(0, Number.NaN, (v) => seen.push(v));
    expect(seen).toEqual([10, Number.NaN]);
  });
});
