// A tooltip in a layer above the page. Opening waits 300 ms unless another
// tooltip is open or one closed less than 400 ms ago.
import {
  cloneElement,
  isValidElement,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type ReactElement,
  type ReactNode,
} from "react";
import { createPortal } from "react-dom";

export type Placement = "top" | "bottom" | "left" | "right";
export type Align = "start" | "center" | "end";

const OPEN_DELAY_MS = 300;
const WARM_MS = 400;
const GAP = 6;
const EDGE = 8;

let openCount = 0;
let lastClosedAt = -Infinity;

export interface TooltipProps {
  content: ReactNode;
  placement?: Placement;
  align?: Align;
  /** Makes the anchor itself focusable (for disabled children and plain text). */
  focusable?: boolean;
  children: ReactNode;
}

const empty = (c: ReactNode) => c === null || c === undefined || c === false || c === "";

export interface Box {
  top: number;
  left: number;
  width: number;
  height: number;
}

/** Where the tooltip goes: 6 px from the anchor, flipped away from the window's edges, clamped 8 px inside. */
export function placeTooltip(anchor: Box, tip: { width: number; height: number }, view: { width: number; height: number }, placement: Placement, align: Align): { top: number; left: number } {
  let top: number;
  let left: number;
  const alignX = () =>
    align === "start" ? anchor.left : align === "end" ? anchor.left + anchor.width - tip.width : anchor.left + (anchor.width - tip.width) / 2;
  if (placement === "top" || placement === "bottom") {
    const above = anchor.top - GAP - tip.height;
    const below = anchor.top + anchor.height + GAP;
    if (placement === "top") top = above < EDGE ? below : above;
    else top = below + tip.height > view.height - EDGE ? above : below;
    left = alignX();
  } else {
    top = anchor.top + (anchor.height - tip.height) / 2;
    left = placement === "left" ? anchor.left - GAP - tip.width : anchor.left + anchor.width + GAP;
  }
  left = Math.min(Math.max(left, EDGE), Math.max(EDGE, view.width - EDGE - tip.width));
  top = Math.min(Math.max(top, EDGE), Math.max(EDGE, view.height - EDGE - tip.height));
  return { top, left };
}

export function Tooltip({ content, placement = "top", align = "center", focusable, children }: TooltipProps) {
  const id = useId();
  const anchor = useRef<HTMLSpanElement>(null);
  const tip = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [instant, setInstant] = useState(false);
  const [pos, setPos] = useState<{ top: number; left: number } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const clear = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  const show = () => {
    clear();
    const warm = openCount > 0 || performance.now() - lastClosedAt < WARM_MS;
    if (warm) {
      setInstant(true);
      setOpen(true);
    } else {
      setInstant(false);
      timer.current = setTimeout(() => setOpen(true), OPEN_DELAY_MS);
    }
  };
  const hide = () => {
    clear();
    setOpen(false);
  };

  useEffect(() => {
    if (!open) return;
    openCount += 1;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") hide();
    };
    document.addEventListener("keydown", onKey);
    return () => {
      openCount -= 1;
      lastClosedAt = performance.now();
      document.removeEventListener("keydown", onKey);
      setPos(null);
    };
  }, [open]);
  useEffect(() => clear, []);

  useLayoutEffect(() => {
    if (!open || !anchor.current || !tip.current) return;
    const target = (anchor.current.firstElementChild as HTMLElement | null) ?? anchor.current;
    const a = target.getBoundingClientRect();
    const t = tip.current.getBoundingClientRect();
    setPos(placeTooltip(a, t, { width: window.innerWidth, height: window.innerHeight }, placement, align));
  }, [open, placement, align, content]);

  if (empty(content)) return <>{children}</>;

  const child = isValidElement(children) ? (children as ReactElement<Record<string, unknown>>) : null;
  const childDisabled = !!child?.props.disabled;
  const anchorFocusable = focusable || childDisabled || !child;
  const described = open ? id : undefined;
  const body =
    child && !anchorFocusable ? cloneElement(child, { "aria-describedby": described }) : children;

  return (
    <span
      ref={anchor}
      className="oe-tooltip__anchor"
      onPointerEnter={show}
      onPointerLeave={hide}
      onPointerDown={hide}
      onFocus={show}
      onBlur={hide}
      tabIndex={anchorFocusable ? 0 : undefined}
      aria-describedby={anchorFocusable ? described : undefined}
    >
      {body}
      {open
        ? createPortal(
            <div
              ref={tip}
              id={id}
              role="tooltip"
              className="oe-tooltip"
              data-instant={instant ? "true" : undefined}
              style={pos ? { top: pos.top, left: pos.left } : { top: 0, left: 0, visibility: "hidden" }}
            >
              {content}
            </div>,
            document.body,
          )
        : null}
    </span>
  );
}
