import { useEffect, useId, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

export interface ConfirmDialogProps {
  open: boolean;
  title: ReactNode;
  body?: ReactNode;
  /** A word the user must type before confirming ("LIVE", "CLOSE", ...). */
  word?: string;
  confirmLabel: ReactNode;
  busy?: boolean;
  live?: boolean;
  danger?: boolean;
  alternative?: { label: ReactNode; onSelect: () => void };
  focusCancel?: boolean;
  cancelLabel?: ReactNode;
  onConfirm: (typed: string) => void;
  onCancel: () => void;
}

const FOCUSABLE = "input:not([disabled]), button:not([disabled])";

export function ConfirmDialog(props: ConfirmDialogProps) {
  const { open, title, body, word, confirmLabel, busy, live, danger, alternative, focusCancel, cancelLabel, onConfirm, onCancel } =
    props;
  const { t } = useTranslation();
  const [typed, setTyped] = useState("");
  const titleId = useId();
  const panel = useRef<HTMLFormElement>(null);
  const cancelBtn = useRef<HTMLButtonElement>(null);
  const wordField = useRef<HTMLInputElement>(null);
  const confirmBtn = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!open) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    setTyped("");
    const frame = requestAnimationFrame(() => {
      const target = focusCancel ? cancelBtn.current : word ? wordField.current : confirmBtn.current;
      target?.focus();
    });
    return () => {
      cancelAnimationFrame(frame);
      before?.focus?.();
    };
    // Focus is decided once per opening.
  }, [open]);

  if (!open) return null;

  const canConfirm = !busy && (!word || typed.trim() === word);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onCancel();
      return;
    }
    if (e.key !== "Tab" || !panel.current) return;
    const items = Array.from(panel.current.querySelectorAll<HTMLElement>(FOCUSABLE));
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement as HTMLElement);
    const next = e.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : at === items.length - 1 ? 0 : at + 1;
    e.preventDefault();
    items[next].focus();
  };

  return (
    <div className="oe-dialog" data-live={live ? "true" : undefined}>
      <div className="oe-dialog__scrim" onClick={onCancel} />
      <form
        ref={panel}
        className="oe-dialog__panel"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onKeyDown={onKeyDown}
        onSubmit={(e) => {
          // The confirmation is the dialog's own: a form the dialog is drawn in must not take it as its submit.
          e.preventDefault();
          e.stopPropagation();
          if (canConfirm) onConfirm(typed.trim());
        }}
      >
        <h2 id={titleId} className="oe-dialog__title">
          {title}
        </h2>
        {body ? <div className="oe-dialog__body">{body}</div> : null}
        {word ? (
          <label className="oe-dialog__word">
            <span>{t("states.typeToConfirm", { word })}</span>
            <input
              ref={wordField}
              className="oe-dialog__wordfield"
              value={typed}
              onChange={(e) => setTyped(e.target.value)}
              autoComplete="off"
              spellCheck={false}
            />
          </label>
        ) : null}
        <div className="oe-dialog__actions">
          <button ref={cancelBtn} type="button" className="oe-btn oe-btn--secondary" onClick={onCancel}>
            {cancelLabel ?? t("states.cancel")}
          </button>
          {alternative ? (
            <button type="button" className="oe-btn oe-btn--secondary" disabled={busy} onClick={alternative.onSelect}>
              {alternative.label}
            </button>
          ) : null}
          <button
            ref={confirmBtn}
            type="submit"
            className={`oe-btn ${danger ? "oe-btn--danger" : "oe-btn--primary"}`}
            data-live={live ? "true" : undefined}
            disabled={!canConfirm}
          >
            {confirmLabel}
          </button>
        </div>
      </form>
    </div>
  );
}
