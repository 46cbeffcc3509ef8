import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { columnCount } from "../../lib/columns";
import { Tooltip } from "../Tooltip";

export interface SegmentOption<V extends string> {
  value: V;
  label: ReactNode;
  disabled?: boolean;
  reason?: ReactNode;
  indicator?: string;
  sub?: ReactNode;
}

/** The option in the tab order: the selected one when enabled, else the first enabled. */
export function tabStop<V extends string>(options: readonly SegmentOption<V>[], value: V): V | null {
  const sel = options.find((o) => o.value === value && !o.disabled);
  return sel ? sel.value : (options.find((o) => !o.disabled)?.value ?? null);
}

/** The next enabled option for a key, wrapping; null when the key is not handled or nothing is enabled. */
export function segmentKey<V extends string>(options: readonly SegmentOption<V>[], from: V, key: string): V | null {
  const enabled = options.filter((o) => !o.disabled);
  if (enabled.length === 0) return null;
  if (key === "Home") return enabled[0].value;
  if (key === "End") return enabled[enabled.length - 1].value;
  const step = key === "ArrowRight" || key === "ArrowDown" ? 1 : key === "ArrowLeft" || key === "ArrowUp" ? -1 : 0;
  if (!step) return null;
  const i = enabled.findIndex((o) => o.value === from);
  const at = i < 0 ? (step > 0 ? -1 : 0) : i;
  return enabled[(at + step + enabled.length) % enabled.length].value;
}

export function Segmented<V extends string>({
  label,
  value,
  options,
  onChange,
  disabled,
  size = "md",
  fill,
  wrap = true,
}: {
  label: string;
  value: V;
  options: readonly SegmentOption<V>[];
  onChange: (v: V) => void;
  disabled?: boolean;
  size?: "sm" | "md";
  fill?: boolean;
  /** Lay the options out in a grid when they do not fit on one line (the default). */
  wrap?: boolean;
}) {
  const group = useRef<HTMLDivElement>(null);
  const measureRef = useRef<() => void>(() => {});
  const [cols, setCols] = useState<number | null>(null);
  const opts = disabled ? options.map((o) => ({ ...o, disabled: true })) : options;
  const stop = tabStop(opts, value);

  // The options' own widths are read on one line, whatever the current
  // layout, so the choice of a grid does not feed back into the reading.
  measureRef.current = () => {
    const el = group.current;
    const parent = el?.parentElement;
    if (!wrap || !el || !parent) return setCols(null);
    const pcs = getComputedStyle(parent);
    const inner = parent.clientWidth - parseFloat(pcs.paddingLeft || "0") - parseFloat(pcs.paddingRight || "0");
    el.setAttribute("data-measuring", "true");
    const items = [...el.querySelectorAll<HTMLElement>(".oe-seg__opt")];
    const widths = items.map((b) => b.getBoundingClientRect().width);
    const cs = getComputedStyle(el);
    const gap = parseFloat(cs.columnGap || "0") || 0;
    const frame = parseFloat(cs.paddingLeft || "0") + parseFloat(cs.paddingRight || "0") + parseFloat(cs.borderLeftWidth || "0") + parseFloat(cs.borderRightWidth || "0");
    el.removeAttribute("data-measuring");
    // Filling the row, the options share it equally: each needs the widest's room.
    const widest = Math.max(0, ...widths);
    const line = (fill ? widest * items.length : widths.reduce((s, w) => s + w, 0)) + gap * Math.max(0, items.length - 1) + frame;
    if (!(inner > 0) || line <= inner + 0.5) return setCols(null);
    const c = columnCount(items.length, inner - frame, widest, gap);
    setCols(c >= items.length ? null : c);
  };

  // Every render may bring other labels (a language change); the parent's
  // size and the loaded fonts change the room and the widths.
  useLayoutEffect(() => measureRef.current());
  useLayoutEffect(() => {
    const el = group.current;
    if (!wrap || !el?.parentElement) return;
    const again = () => measureRef.current();
    void document.fonts?.ready.then(again);
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(again);
    ro.observe(el.parentElement);
    return () => ro.disconnect();
  }, [wrap, fill]);

  return (
    <div
      ref={group}
      className="oe-seg"
      role="radiogroup"
      aria-label={label}
      aria-disabled={disabled || undefined}
      data-size={size}
      data-fill={fill ? "true" : undefined}
      data-grid={cols ? "true" : undefined}
      style={cols ? { gridTemplateColumns: `repeat(${cols}, minmax(0, 1fr))` } : undefined}
    >
      {opts.map((o) => {
        const button = (
          <button
            key={o.value}
            type="button"
            role="radio"
            className="oe-seg__opt"
            aria-checked={o.value === value}
            disabled={o.disabled}
            tabIndex={o.value === stop ? 0 : -1}
            data-value={o.value}
            onClick={() => !o.disabled && onChange(o.value)}
            onKeyDown={(e) => {
              const next = segmentKey(opts, o.value, e.key);
              if (next === null) return;
              e.preventDefault();
              onChange(next);
              requestAnimationFrame(() => group.current?.querySelector<HTMLButtonElement>(`[data-value="${CSS.escape(next)}"]`)?.focus());
            }}
          >
            {o.indicator ? <span className="oe-seg__dot" style={{ background: o.indicator }} aria-hidden="true" /> : null}
            <span className="oe-seg__label">{o.label}</span>
            {o.sub !== undefined ? <span className="oe-seg__sub">{o.sub}</span> : null}
          </button>
        );
        return o.disabled && o.reason && !disabled ? (
          <Tooltip key={o.value} content={o.reason} focusable>
            {button}
          </Tooltip>
        ) : (
          button
        );
      })}
    </div>
  );
}
