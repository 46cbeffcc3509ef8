import { forwardRef, type ReactNode } from "react";
import { Tooltip, type Align, type Placement } from "./Tooltip";

export const InfoTip = ({
  label,
  content,
  placement = "bottom",
  align = "start",
  size = "md",
}: {
  label: string;
  content: ReactNode;
  placement?: Placement;
  align?: Align;
  size?: "md" | "sm";
}) => (
  <Tooltip content={content} placement={placement} align={align}>
    <button type="button" className="oe-infotip" data-size={size} aria-label={label}>
      i
    </button>
  </Tooltip>
);

export type PanelTone = "default" | "danger" | "live";

export const Panel = forwardRef<HTMLElement, { title?: ReactNode; aside?: ReactNode; tone?: PanelTone; id?: string; children?: ReactNode }>(
  function Panel({ title, aside, tone = "default", id, children }, ref) {
    return (
      <section ref={ref} className="oe-panel" data-tone={tone} id={id} tabIndex={id ? -1 : undefined}>
        {title || aside ? (
          <header className="oe-panel__head">
            {title ? <h2 className="oe-panel__title">{title}</h2> : null}
            {aside ? <div className="oe-panel__aside">{aside}</div> : null}
          </header>
        ) : null}
        <div className="oe-panel__body">{children}</div>
      </section>
    );
  },
);

export interface FactRow {
  label: ReactNode;
  value: ReactNode;
  info?: ReactNode;
  tone?: string;
}

/** A value of text with white space and at least 32 characters is laid out as prose, not as a number. */
export const isProse = (value: ReactNode) => typeof value === "string" && value.length >= 32 && /\s/.test(value);

export function FactsList({ rows }: { rows: FactRow[] }) {
  return (
    <dl className="oe-facts">
      {rows.map((r, i) => (
        <div className="oe-facts__row" key={i} data-layout={isProse(r.value) ? "text" : "number"}>
          <dt className="oe-facts__label">
            {r.label}
            {r.info ? <InfoTip label={typeof r.label === "string" ? r.label : ""} content={r.info} size="sm" /> : null}
          </dt>
          <dd className="oe-facts__value" data-tone={r.tone}>
            {r.value}
          </dd>
        </div>
      ))}
    </dl>
  );
}
