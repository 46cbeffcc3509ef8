// A responsive data table: columns above the width level are hidden, and
// columns that still do not fit fold into per-row details, lowest priority
// and rightmost first.
import { Fragment, useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { widthLevel } from "../../lib/columns";
import { Icon } from "../icons";
import { Tooltip } from "../Tooltip";

export interface Column<R> {
  id: string;
  header: ReactNode;
  cell: (row: R) => ReactNode;
  numeric?: boolean;
  align?: "left" | "right";
  width?: number | string;
  priority?: 1 | 2 | 3;
  keep?: boolean;
  detailOnly?: boolean;
  detailLabel?: ReactNode;
  headerTip?: ReactNode;
  sortable?: boolean;
  tone?: (row: R) => string | undefined;
  wrap?: boolean;
}

export interface DataTableProps<R> {
  label: string;
  columns: Column<R>[];
  rows: R[];
  rowKey: (row: R) => string;
  actions?: (row: R) => ReactNode;
  empty?: ReactNode;
  loading?: boolean;
  rowNote?: (row: R) => ReactNode;
  rowTone?: (row: R) => string | undefined;
  isSelected?: (row: R) => boolean;
  onRowActivate?: (row: R) => void;
  sort?: { id: string; dir: "asc" | "desc" };
  onSort?: (id: string) => void;
  bare?: boolean;
  compact?: boolean;
  breakpoints?: [number, number];
  fresh?: ReadonlySet<string>;
  /** Placeholder rows while loading. */
  skeletonRows?: number;
}

/** Columns shown at a width level, before folding. */
export function levelColumns<R>(columns: Column<R>[], level: number): Column<R>[] {
  return columns.filter((c) => !c.detailOnly && (c.priority ?? 1) <= level);
}

/** The order in which visible columns fold: not the first, not `keep`; highest priority number first, rightmost first. */
export function foldOrder<R>(visible: Column<R>[]): string[] {
  return visible
    .map((c, i) => ({ c, i }))
    .filter(({ c, i }) => i > 0 && !c.keep)
    .sort((a, b) => (b.c.priority ?? 1) - (a.c.priority ?? 1) || b.i - a.i)
    .map(({ c }) => c.id);
}

const INTERACTIVE = "a, button, input, select, textarea, label, [role='button']";

export function DataTable<R>(props: DataTableProps<R>) {
  const { label, columns, rows, rowKey, actions, empty, loading, rowNote, rowTone, isSelected, onRowActivate, sort, onSort, bare, compact, breakpoints = [640, 900], fresh, skeletonRows = 3 } = props;
  const { t } = useTranslation();
  const box = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState<number | null>(null);
  const [folded, setFolded] = useState(0);
  const [stacked, setStacked] = useState(false);
  // Still wider than its box with every fold and the actions stacked: the
  // table scrolls sideways, and shows that it does.
  const [more, setMore] = useState(false);
  const [open, setOpen] = useState<ReadonlySet<string>>(new Set());
  const [focusKey, setFocusKey] = useState<string | null>(null);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const read = () => {
      const w = el.clientWidth || null;
      setWidth((prev) => {
        if (prev !== w) {
          setFolded(0);
          setStacked(false);
          setMore(false);
        }
        return w;
      });
    };
    read();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(read);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  const level = widthLevel(width, breakpoints);
  const atLevel = levelColumns(columns, level);
  const order = foldOrder(atLevel);
  const foldedIds = new Set(order.slice(0, folded));
  const visible = atLevel.filter((c) => !foldedIds.has(c.id));
  const hidden = columns.filter((c) => !visible.includes(c));
  const hasDetails = hidden.length > 0;

  useLayoutEffect(() => {
    const el = box.current;
    if (!el || width === null) return;
    if (el.scrollWidth > el.clientWidth + 1) {
      if (folded < order.length) setFolded(folded + 1);
      else if (actions && !stacked) setStacked(true);
      else if (!more) setMore(true);
    }
  });

  const span = visible.length + (hasDetails ? 1 : 0) + (actions ? 1 : 0);
  const keys = rows.map(rowKey);
  const tabKey = onRowActivate
    ? focusKey && keys.includes(focusKey)
      ? focusKey
      : (rows.find((r) => isSelected?.(r)) ? rowKey(rows.find((r) => isSelected?.(r))!) : keys[0])
    : null;

  const toggle = (key: string) =>
    setOpen((s) => {
      const n = new Set(s);
      if (n.has(key)) n.delete(key);
      else n.add(key);
      return n;
    });

  const focusRow = (key: string) => {
    setFocusKey(key);
    box.current?.querySelector<HTMLElement>(`tr[data-key="${CSS.escape(key)}"]`)?.focus();
  };

  const onRowKey = (e: KeyboardEvent<HTMLTableRowElement>, row: R, i: number) => {
    if (!onRowActivate || e.target !== e.currentTarget) return;
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      onRowActivate(row);
      return;
    }
    const next = e.key === "ArrowDown" ? Math.min(i + 1, rows.length - 1) : e.key === "ArrowUp" ? Math.max(i - 1, 0) : e.key === "Home" ? 0 : e.key === "End" ? rows.length - 1 : null;
    if (next === null) return;
    e.preventDefault();
    focusRow(keys[next]);
  };

  const onRowClick = (e: MouseEvent<HTMLTableRowElement>, row: R) => {
    if (!onRowActivate) return;
    if ((e.target as HTMLElement).closest(INTERACTIVE)) return;
    onRowActivate(row);
  };

  const alignOf = (c: Column<R>) => c.align ?? (c.numeric ? "right" : "left");

  return (
    <div ref={box} className="oe-table" data-bare={bare ? "true" : undefined} data-compact={compact ? "true" : undefined} data-level={level} data-stacked={stacked ? "true" : undefined} data-more={more ? "true" : undefined}>
      <table aria-label={label}>
        <thead>
          <tr>
            {hasDetails ? (
              <th className="oe-table__details" scope="col">
                <span className="oe-sr">{t("table.details")}</span>
              </th>
            ) : null}
            {visible.map((c) => {
              const sorted = sort?.id === c.id ? sort.dir : null;
              const head =
                c.sortable && onSort ? (
                  <button type="button" className="oe-table__sort" onClick={() => onSort(c.id)}>
                    {c.header}
                    {sorted ? <span aria-hidden="true">{sorted === "asc" ? " ▲" : " ▼"}</span> : null}
                  </button>
                ) : (
                  c.header
                );
              return (
                <th
                  key={c.id}
                  scope="col"
                  data-col={c.id}
                  data-align={alignOf(c)}
                  data-wrap={c.wrap ? "true" : undefined}
                  style={c.width !== undefined ? { width: c.width } : undefined}
                  aria-sort={sorted ? (sorted === "asc" ? "ascending" : "descending") : undefined}
                >
                  {c.headerTip ? (
                    <Tooltip content={c.headerTip} placement="bottom" align={alignOf(c) === "right" ? "end" : "start"}>
                      <span>{head}</span>
                    </Tooltip>
                  ) : (
                    head
                  )}
                </th>
              );
            })}
            {actions ? (
              <th className="oe-table__actions" scope="col" data-align="right">
                <span className="oe-sr">{t("table.actions")}</span>
              </th>
            ) : null}
          </tr>
        </thead>
        <tbody>
          {rows.length === 0 && loading
            ? Array.from({ length: skeletonRows }, (_, i) => (
                <tr key={`s${i}`} className="oe-table__skeleton" aria-hidden="true">
                  <td colSpan={span}>
                    <span className="oe-skeleton" />
                  </td>
                </tr>
              ))
            : null}
          {rows.length === 0 && !loading ? (
            <tr className="oe-table__empty">
              <td colSpan={span}>{empty}</td>
            </tr>
          ) : null}
          {rows.map((row, i) => {
            const key = keys[i];
            const isOpen = open.has(key);
            const note = rowNote?.(row);
            return (
              <Fragment key={key}>
                <tr
                  data-key={key}
                  data-arrived={fresh?.has(key) ? "true" : undefined}
                  data-tone={rowTone?.(row)}
                  aria-selected={isSelected ? isSelected(row) : undefined}
                  tabIndex={onRowActivate ? (key === tabKey ? 0 : -1) : undefined}
                  data-interactive={onRowActivate ? "true" : undefined}
                  onFocus={onRowActivate ? (e) => e.target === e.currentTarget && setFocusKey(key) : undefined}
                  onClick={(e) => onRowClick(e, row)}
                  onKeyDown={(e) => onRowKey(e, row, i)}
                >
                  {hasDetails ? (
                    <td className="oe-table__details">
                      <button
                        type="button"
                        className="oe-table__toggle"
                        aria-expanded={isOpen}
                        aria-label={t(isOpen ? "table.hideDetails" : "table.showDetails")}
                        onClick={() => toggle(key)}
                      >
                        <Icon name="chevron" size={14} />
                      </button>
                    </td>
                  ) : null}
                  {visible.map((c) => (
                    <td key={c.id} data-col={c.id} data-align={alignOf(c)} data-numeric={c.numeric ? "true" : undefined} data-wrap={c.wrap ? "true" : undefined} data-tone={c.tone?.(row)}>
                      {c.cell(row)}
                    </td>
                  ))}
                  {actions ? <td className="oe-table__actions" data-align="right">{actions(row)}</td> : null}
                </tr>
                {hasDetails && isOpen ? (
                  <tr className="oe-table__detailrow">
                    <td colSpan={span}>
                      <dl className="oe-table__detaillist">
                        {hidden.map((c) => (
                          <div key={c.id}>
                            <dt>{c.detailLabel ?? c.header}</dt>
                            <dd data-tone={c.tone?.(row)}>{c.cell(row)}</dd>
                          </div>
                        ))}
                      </dl>
                    </td>
                  </tr>
                ) : null}
                {note ? (
                  <tr className="oe-table__noterow">
                    <td colSpan={span}>{note}</td>
                  </tr>
                ) : null}
              </Fragment>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
