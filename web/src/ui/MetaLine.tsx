// One line of short facts separated by a middle dot that assistive technology skips.
import { Fragment, type ReactNode } from "react";

export interface MetaItem {
  text: string;
  warn?: boolean;
  key?: string;
}

export function MetaLine({ items, aside }: { items: readonly MetaItem[]; aside?: ReactNode }) {
  return (
    <p className="oe-metaline">
      {items.map((it, i) => (
        <Fragment key={it.key ?? i}>
          {i > 0 ? <span aria-hidden="true"> · </span> : null}
          <span data-warn={it.warn ? "true" : undefined}>{it.text}</span>
        </Fragment>
      ))}
      {aside ? <> {aside}</> : null}
    </p>
  );
}
