import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { IconButton } from "./Button";

const FOCUSABLE = 'button:not([disabled]), a[href], [tabindex]:not([tabindex="-1"])';

/** A three-dot button that opens a popover of actions. */
export function MoreMenu({ label, children }: { label?: string; children: ReactNode }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLSpanElement>(null);
  const pop = useRef<HTMLDivElement>(null);
  const id = useId();
  const name = label ?? t("nav.more");

  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => pop.current?.querySelector<HTMLElement>(FOCUSABLE)?.focus());
    const onDown = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", onDown);
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener("pointerdown", onDown);
    };
  }, [open]);

  const trigger = () => box.current?.querySelector<HTMLButtonElement>(".oe-more__trigger");

  return (
    <span className="oe-more" ref={box}>
      <IconButton
        className="oe-more__trigger"
        icon="more"
        label={name}
        aria-expanded={open}
        aria-controls={open ? id : undefined}
        aria-haspopup="menu"
        onClick={() => setOpen((o) => !o)}
      />
      {open ? (
        <div
          id={id}
          ref={pop}
          className="oe-more__pop"
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              e.preventDefault();
              e.stopPropagation();
              setOpen(false);
              trigger()?.focus();
            }
          }}
          onClick={(e) => {
            const hit = (e.target as HTMLElement).closest("button, a");
            if (hit && !(hit as HTMLButtonElement).disabled) setOpen(false);
          }}
        >
          {children}
        </div>
      ) : null}
    </span>
  );
}
