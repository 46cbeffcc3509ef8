// Every page renders in PageFrame: its heading and actions go into the
// header's slots, its panes around the centre.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { Link, useRoute } from "../router/hooks";
import { recalledScroll, rememberScroll, scrollKey } from "../router/router";
import { IconButton } from "./Button";
import { useFrameSlots } from "./frame";
import { MoreMenu } from "./MoreMenu";

export interface Crumb {
  label: ReactNode;
  to?: string;
}

export interface PageFrameProps {
  title: string;
  crumbs?: Crumb[];
  primary?: ReactNode;
  /**
   * The page form's save: what keeps what the user filled in. It never goes
   * into "More"; the other actions and then the title give way first.
   */
  save?: ReactNode;
  secondary?: ReactNode;
  actions?: ReactNode;
  left?: ReactNode;
  leftLabel?: string;
  leftOpen?: boolean;
  right?: ReactNode;
  wideLeft?: boolean;
  single?: boolean;
  children?: ReactNode;
}

export interface OverflowWidths {
  title: number;
  /** The least the title is cut to before an action leaves with the primary: its crumbs' width. */
  titleMin?: number;
  secondary: number | null;
  save?: number | null;
  primary: number | null;
  more: number;
  toggle: number | null;
  gap: number;
  available: number;
}

/**
 * 0: everything shown; 1: the secondary group in "More"; 2: the primary
 * action in "More" too. The save (a form's) never goes into "More": what is
 * used less goes first, the secondary group, then the title gives way down to
 * its crumbs, then the primary action. Only a page without a save has nothing
 * left in view at 2.
 */
export function overflowLevel(w: OverflowWidths): 0 | 1 | 2 {
  const part = (x: number | null | undefined) => (x === null || x === undefined ? 0 : x + w.gap);
  const need = { 0: part(w.secondary) + part(w.save) + part(w.primary), 1: part(w.more) + part(w.save) + part(w.primary), 2: part(w.more) + part(w.save) };
  const cut = Math.min(w.title, w.titleMin ?? w.title);
  const kept = w.secondary !== null ? 1 : 0;
  const steps: [0 | 1 | 2, number][] = [[0, w.title]];
  if (kept) steps.push([1, w.title]);
  if (cut < w.title) steps.push([kept, cut]);
  if (w.primary !== null) steps.push([2, cut]);
  for (const [level, title] of steps) if (title + part(w.toggle) + need[level] <= w.available) return level;
  return steps[steps.length - 1][0];
}

/**
 * The width the header leaves its heading and actions slots: its content box
 * less every other box in its row and the gaps between them. The slots' own
 * widths follow the level shown, so a level read from them can flip for ever.
 */
function slotRoom(bar: HTMLElement, slots: Element[]): number {
  const px = (v: string) => (Number.isFinite(parseFloat(v)) ? parseFloat(v) : 0);
  const cs = getComputedStyle(bar);
  let room = bar.clientWidth - px(cs.paddingLeft) - px(cs.paddingRight);
  let boxes = 0;
  for (const el of bar.children) {
    const ecs = getComputedStyle(el);
    if (ecs.display === "none" || ecs.position === "absolute" || ecs.position === "fixed") continue;
    boxes += 1;
    if (!slots.includes(el)) room -= el.getBoundingClientRect().width + px(ecs.marginLeft) + px(ecs.marginRight);
  }
  return room - Math.max(0, boxes - 1) * px(cs.columnGap);
}

const RIGHT_OVERLAY_BELOW = 1280;
// Below this window width the left pane folds above the centre behind its button.
const LEFT_FOLDS_BELOW = 1024;

export function PageFrame(props: PageFrameProps) {
  const { title, crumbs, primary, save, secondary, actions, left, leftLabel, leftOpen, right, wideLeft, single, children } = props;
  const { t } = useTranslation();
  const slots = useFrameSlots();
  const nav = useRoute();
  const center = useRef<HTMLDivElement>(null);
  const copy = useRef<HTMLDivElement>(null);
  const [level, setLevel] = useState<0 | 1 | 2>(0);
  const [leftShown, setLeftShown] = useState(() => typeof window === "undefined" || window.innerWidth >= LEFT_FOLDS_BELOW);
  const [rightOpen, setRightOpen] = useState(() => typeof window === "undefined" || window.innerWidth >= RIGHT_OVERLAY_BELOW);
  const hasLeft = !!left && !single;
  const hasRight = !!right && !single;
  const hasSecondary = !!(secondary || actions);

  useEffect(() => {
    document.title = `${title} - ${t("app.name")}`;
  }, [title, t]);

  useEffect(() => {
    if (leftOpen) setLeftShown(true);
  }, [leftOpen]);

  // A new path: the title takes focus (not on the first route) and the centre
  // starts at the top, or where it was when reached by back or forward.
  const path = nav.route.path;
  useLayoutEffect(() => {
    const el = center.current;
    if (!el) return;
    const key = scrollKey(nav.route);
    const top = nav.kind === "pop" ? (recalledScroll(key) ?? 0) : 0;
    el.scrollTop = top;
    if (nav.kind !== "initial") document.getElementById("oe-page-title")?.focus({ preventScroll: true });
    // Only a change of path moves focus and scroll.
  }, [path]);

  useEffect(() => {
    const el = center.current;
    if (!el) return;
    let frame = 0;
    const onScroll = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        rememberScroll(scrollKey(nav.route), el.scrollTop);
      });
    };
    el.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      el.removeEventListener("scroll", onScroll);
      cancelAnimationFrame(frame);
    };
  }, [nav.route]);

  useEffect(() => {
    if (!hasRight || !rightOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && window.innerWidth < RIGHT_OVERLAY_BELOW) setRightOpen(false);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [hasRight, rightOpen]);

  // Measure the hidden copy against the room the header leaves the two slots
  // and pick the overflow level. Neither depends on the level shown, so the
  // measure settles.
  useLayoutEffect(() => {
    const bar = slots.heading?.parentElement;
    const measure = () => {
      const c = copy.current;
      if (!c || !bar || !slots.heading || !slots.actions) return;
      const w = (sel: string) => {
        const el = c.querySelector<HTMLElement>(sel);
        return el ? el.getBoundingClientRect().width : null;
      };
      const gapText = getComputedStyle(c).columnGap;
      const gap = Number.isFinite(parseFloat(gapText)) ? parseFloat(gapText) : 8;
      const available = slotRoom(bar, [slots.heading, slots.actions]);
      if (!(available > 0)) return;
      setLevel(
        overflowLevel({
          title: w(".oe-copy__title") ?? 0,
          titleMin: w(".oe-copy__crumbs") ?? undefined,
          secondary: w(".oe-copy__secondary"),
          save: w(".oe-copy__save"),
          primary: w(".oe-copy__primary"),
          more: w(".oe-copy__more") ?? 32,
          toggle: w(".oe-copy__toggle"),
          gap,
          available,
        }),
      );
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(measure);
    for (const el of [bar, ...(bar ? [...bar.children] : []), copy.current]) if (el) ro.observe(el);
    return () => ro.disconnect();
  });

  const heading = (
    <div className="oe-frame__heading">
      {crumbs && crumbs.length ? (
        <nav aria-label={t("nav.breadcrumb")}>
          <ol className="oe-crumbs">
            {crumbs.map((c, i) => (
              <li key={i}>{c.to ? <Link to={c.to}>{c.label}</Link> : c.label}</li>
            ))}
          </ol>
        </nav>
      ) : null}
      <h1 id="oe-page-title" className="oe-frame__title" tabIndex={-1}>
        {title}
      </h1>
    </div>
  );

  const toggle = hasRight ? (
    <IconButton icon="panelRight" label={t("nav.summaryPanel")} pressed={rightOpen} onClick={() => setRightOpen((o) => !o)} />
  ) : null;
  const secondaryGroup = hasSecondary ? (
    <div className="oe-frame__secondary">
      {secondary}
      {actions}
    </div>
  ) : null;
  // The save stays in view at every level; only a page with a primary action reaches level 2.
  const actionBar = (
    <div className="oe-frame__actions">
      {level === 0 ? secondaryGroup : null}
      {level === 1 && hasSecondary ? <MoreMenu>{secondaryGroup}</MoreMenu> : null}
      {level === 2 && (primary || hasSecondary) ? (
        <MoreMenu>
          {primary}
          {secondaryGroup}
        </MoreMenu>
      ) : null}
      {save}
      {level < 2 ? primary : null}
      {toggle}
    </div>
  );

  const measureCopy = (
    <div ref={copy} className="oe-frame__copy" aria-hidden="true" inert>
      <span className="oe-copy__title oe-frame__title">{title}</span>
      {crumbs && crumbs.length ? (
        <ol className="oe-copy__crumbs oe-crumbs">
          {crumbs.map((c, i) => (
            <li key={i}>{c.label}</li>
          ))}
        </ol>
      ) : null}
      {hasSecondary ? <span className="oe-copy__secondary oe-frame__secondary">{secondary}{actions}</span> : null}
      {save ? <span className="oe-copy__save">{save}</span> : null}
      {primary ? <span className="oe-copy__primary">{primary}</span> : null}
      <span className="oe-copy__more oe-iconbtn oe-iconbtn--sm" />
      {hasRight ? <span className="oe-copy__toggle oe-iconbtn oe-iconbtn--sm" /> : null}
    </div>
  );

  const layout = single ? "single" : hasLeft && hasRight ? "three" : hasLeft ? "left" : hasRight ? "right" : "center";
  return (
    <div className="oe-frame" data-layout={layout} data-wide-left={wideLeft ? "true" : undefined}>
      {slots.heading ? createPortal(heading, slots.heading) : null}
      {slots.actions ? createPortal(<>{actionBar}{measureCopy}</>, slots.actions) : null}
      {hasLeft ? (
        <aside className="oe-frame__left" aria-label={leftLabel ?? t("nav.filters")} data-open={leftShown ? "true" : "false"}>
          <button type="button" className="oe-frame__fold" aria-expanded={leftShown} onClick={() => setLeftShown((s) => !s)}>
            {leftLabel ?? t("nav.filters")}
          </button>
          <div className="oe-frame__leftbody">{left}</div>
        </aside>
      ) : null}
      <div id="oe-main-content" ref={center} className="oe-frame__center" tabIndex={-1}>
        {!slots.heading ? heading : null}
        {!slots.actions ? actionBar : null}
        {children}
      </div>
      {hasRight && rightOpen ? (
        <>
          <button type="button" className="oe-frame__scrim" aria-label={t("nav.closeSummary")} onClick={() => setRightOpen(false)} />
          <aside id="oe-page-right" className="oe-frame__right" aria-label={t("nav.summary")}>
            {right}
          </aside>
        </>
      ) : null}
    </div>
  );
}
