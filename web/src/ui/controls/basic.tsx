import { useId, useLayoutEffect, useRef, useState, type InputHTMLAttributes, type ReactNode } from "react";
import { columnCount } from "../../lib/columns";
import { InfoTip } from "../Panel";

export function SectionHeader({
  title,
  count,
  aside,
  level = 2,
  className,
  children,
}: {
  title: ReactNode;
  count?: number | null;
  aside?: ReactNode;
  level?: 2 | 3;
  className?: string;
  children?: ReactNode;
}) {
  const H = level === 3 ? "h3" : "h2";
  return (
    <section className={`oe-section${className ? ` ${className}` : ""}`}>
      <header className="oe-section__head">
        <H className="oe-section__title">
          {title}
          {count !== undefined && count !== null ? <span className="oe-section__count">{count}</span> : null}
        </H>
        {aside ? <div className="oe-section__aside">{aside}</div> : null}
      </header>
      {children}
    </section>
  );
}

export interface TextFieldProps extends InputHTMLAttributes<HTMLInputElement> {
  label: ReactNode;
  hint?: ReactNode;
  info?: ReactNode;
}

export function TextField({ label, hint, info, id, className, ...input }: TextFieldProps) {
  const auto = useId();
  const fieldId = id ?? auto;
  const hintId = hint ? `${fieldId}-hint` : undefined;
  return (
    <div className={`oe-field${className ? ` ${className}` : ""}`}>
      <div className="oe-field__labelrow">
        <label className="oe-field__label" htmlFor={fieldId}>
          {label}
        </label>
        {info ? <InfoTip label={typeof label === "string" ? label : ""} content={info} size="sm" placement="top" align="start" /> : null}
      </div>
      <input id={fieldId} className="oe-field__input" aria-describedby={hintId} {...input} />
      {hint ? (
        <div id={hintId} className="oe-field__hint">
          {hint}
        </div>
      ) : null}
    </div>
  );
}

export function EmptyState({
  title,
  detail,
  actions,
  tone = "default",
}: {
  title: ReactNode;
  detail?: ReactNode;
  actions?: ReactNode;
  tone?: "default" | "error";
}) {
  return (
    <div className="oe-empty" data-tone={tone} role={tone === "error" ? "alert" : undefined}>
      <p className="oe-empty__title">{title}</p>
      {detail ? <p className="oe-empty__detail">{detail}</p> : null}
      {actions ? <div className="oe-empty__actions">{actions}</div> : null}
    </div>
  );
}

export const clampFraction = (f: number) => (Number.isFinite(f) ? Math.min(1, Math.max(0, f)) : 0);
export const meterTone = (f: number) => (f >= 0.8 ? "danger" : f >= 0.5 ? "warn" : "ok");

export function Meter({ fraction, label }: { fraction: number; label: string }) {
  const f = clampFraction(fraction);
  const pct = Math.round(f * 100);
  return (
    <div className="oe-meter" role="meter" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={pct} data-tone={meterTone(f)}>
      <span className="oe-meter__fill" style={{ width: `${f * 100}%` }} />
    </div>
  );
}

function useWidth<T extends HTMLElement>(): [React.RefObject<T | null>, number | null] {
  const ref = useRef<T>(null);
  const [width, setWidth] = useState<number | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const read = () => setWidth(el.clientWidth || null);
    read();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(read);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  return [ref, width];
}

export { useWidth };

export function MetricGrid({ children, minTile = 160, label }: { children: ReactNode[] | ReactNode; minTile?: number; label?: string }) {
  const [ref, width] = useWidth<HTMLDivElement>();
  const n = Array.isArray(children) ? children.filter(Boolean).length : children ? 1 : 0;
  const cols = columnCount(n, width ?? 0, minTile, 8);
  return (
    <div ref={ref} className="oe-metrics" role="group" aria-label={label} style={{ gridTemplateColumns: `repeat(${cols}, minmax(0, 1fr))` }}>
      {children}
    </div>
  );
}

export function MetricTile({
  label,
  value,
  tone,
  note,
  error,
  info,
}: {
  label: ReactNode;
  value: ReactNode | null;
  tone?: string;
  note?: ReactNode;
  error?: string | null;
  info?: ReactNode;
}) {
  const loading = value === null;
  return (
    <div className="oe-tile" aria-busy={loading || undefined}>
      <div className="oe-tile__label">
        {label}
        {info ? <InfoTip label={typeof label === "string" ? label : ""} content={info} size="sm" placement="top" /> : null}
        {error ? (
          <span className="oe-tile__error" role="img" aria-label={error} title={error}>
            !
          </span>
        ) : null}
      </div>
      <div className="oe-tile__value" data-tone={tone}>
        {loading ? <span className="oe-skeleton" /> : value}
      </div>
      {note ? <div className="oe-tile__note">{note}</div> : null}
    </div>
  );
}
