import { useEffect, useId, useRef, type ReactNode } from "react";
import { platform } from "../../lib/platform";

export interface Tab<V extends string> {
  id: V;
  label: ReactNode;
  tone?: string;
}

/** Next or previous tab id, wrapping; Home and End the first and last. */
export function tabKey<V extends string>(tabs: readonly Tab<V>[], from: V | null, key: string): V | null {
  if (tabs.length === 0) return null;
  if (key === "Home") return tabs[0].id;
  if (key === "End") return tabs[tabs.length - 1].id;
  const step = key === "ArrowRight" ? 1 : key === "ArrowLeft" ? -1 : 0;
  if (!step) return null;
  const i = Math.max(0, tabs.findIndex((t) => t.id === from));
  return tabs[(i + step + tabs.length) % tabs.length].id;
}

const inField = (t: EventTarget | null) => {
  const el = t as HTMLElement | null;
  return !!el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT" || el.isContentEditable);
};

/** The page-wide tab switch: Cmd+Shift+] / [ on macOS, Ctrl+Shift+→ / ← elsewhere. */
export function tabSwitchStep(e: Pick<KeyboardEvent, "key" | "code" | "metaKey" | "ctrlKey" | "shiftKey" | "altKey">, mac = platform() === "macos"): -1 | 0 | 1 {
  if (!e.shiftKey || e.altKey) return 0;
  if (mac) {
    if (!e.metaKey || e.ctrlKey) return 0;
    if (e.key === "]" || e.key === "}" || e.code === "BracketRight") return 1;
    if (e.key === "[" || e.key === "{" || e.code === "BracketLeft") return -1;
    return 0;
  }
  if (!e.ctrlKey || e.metaKey) return 0;
  return e.key === "ArrowRight" ? 1 : e.key === "ArrowLeft" ? -1 : 0;
}

export function TabStrip<V extends string>({
  tabs,
  value,
  onChange,
  label,
  children,
}: {
  tabs: readonly Tab<V>[];
  value: V | null;
  onChange: (v: V) => void;
  label: string;
  children?: ReactNode;
}) {
  const base = useId();
  const list = useRef<HTMLDivElement>(null);
  const latest = useRef({ tabs, value, onChange });
  useEffect(() => {
    latest.current = { tabs, value, onChange };
  });
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const step = tabSwitchStep(e);
      if (!step || inField(e.target)) return;
      const { tabs: ts, value: v, onChange: change } = latest.current;
      const next = tabKey(ts, v, step > 0 ? "ArrowRight" : "ArrowLeft");
      if (next === null) return;
      e.preventDefault();
      change(next);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);
  const selected = tabs.some((t) => t.id === value) ? value : null;
  const tabId = (id: V) => `${base}-tab-${id}`;
  return (
    <div className="oe-tabs">
      <div className="oe-tabs__list" role="tablist" aria-label={label} ref={list}>
        {tabs.map((t, i) => {
          const isSel = t.id === selected;
          return (
            <button
              key={t.id}
              id={tabId(t.id)}
              type="button"
              role="tab"
              className="oe-tabs__tab"
              data-tone={t.tone}
              aria-selected={isSel}
              aria-controls={`${base}-panel`}
              tabIndex={isSel || (selected === null && i === 0) ? 0 : -1}
              onClick={() => onChange(t.id)}
              onKeyDown={(e) => {
                const next = tabKey(tabs, selected ?? tabs[0].id, e.key);
                if (next === null || e.shiftKey || e.ctrlKey || e.metaKey) return;
                e.preventDefault();
                onChange(next);
                requestAnimationFrame(() => document.getElementById(tabId(next))?.focus());
              }}
            >
              {t.label}
            </button>
          );
        })}
      </div>
      <div className="oe-tabs__panel" role="tabpanel" id={`${base}-panel`} aria-labelledby={selected ? tabId(selected) : undefined}>
        {children}
      </div>
    </div>
  );
}
