// Colour modes. The stored value is the mode; the document carries the
// resolved theme. The pre-paint script in index.html applies the same rule
// before the first paint.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";

export type ThemeMode = "light" | "dark" | "contrast" | "system";
export type ResolvedTheme = "light" | "dark" | "contrast";

export const THEME_KEY = "ovald-fenu-theme";
export const THEME_MODES: readonly ThemeMode[] = ["light", "dark", "contrast", "system"];
const DARK_QUERY = "(prefers-color-scheme: dark)";

export function readThemeMode(): ThemeMode {
  try {
    const v = window.localStorage.getItem(THEME_KEY);
    return (THEME_MODES as readonly string[]).includes(v ?? "") ? (v as ThemeMode) : "light";
  } catch {
    return "light";
  }
}

function systemDark(): boolean {
  try {
    return window.matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

export function resolveTheme(mode: ThemeMode, dark = systemDark()): ResolvedTheme {
  if (mode === "system") return dark ? "dark" : "light";
  return mode;
}

export const nextThemeMode = (mode: ThemeMode): ThemeMode =>
  THEME_MODES[(THEME_MODES.indexOf(mode) + 1) % THEME_MODES.length];

export interface ThemeValue {
  mode: ThemeMode;
  resolved: ResolvedTheme;
  setMode: (mode: ThemeMode) => void;
  cycle: () => void;
}

const ThemeContext = createContext<ThemeValue | null>(null);

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [mode, setModeState] = useState<ThemeMode>(readThemeMode);
  const [dark, setDark] = useState(systemDark);

  useEffect(() => {
    if (mode !== "system") return;
    let mq: MediaQueryList;
    try {
      mq = window.matchMedia(DARK_QUERY);
    } catch {
      return;
    }
    const on = (e: MediaQueryListEvent) => setDark(e.matches);
    setDark(mq.matches);
    mq.addEventListener("change", on);
    return () => mq.removeEventListener("change", on);
  }, [mode]);

  const resolved = resolveTheme(mode, dark);
  useEffect(() => {
    document.documentElement.setAttribute("data-theme", resolved);
  }, [resolved]);

  const setMode = useCallback((next: ThemeMode) => {
    setModeState(next);
    try {
      window.localStorage.setItem(THEME_KEY, next);
    } catch {
      // The choice lasts until the page is reloaded.
    }
  }, []);
  const cycle = useCallback(() => setMode(nextThemeMode(mode)), [mode, setMode]);

  const value = useMemo(() => ({ mode, resolved, setMode, cycle }), [mode, resolved, setMode, cycle]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeValue {
  const v = useContext(ThemeContext);
  if (!v) throw new Error("useTheme outside ThemeProvider");
  return v;
}

export const THEME_ICONS = { light: "sun", dark: "moon", contrast: "contrast", system: "system" } as const;
