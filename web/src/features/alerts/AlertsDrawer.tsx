import { useEffect, useRef, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { Link } from "../../router/hooks";
import { IconButton } from "../../ui/Button";
import { AlertsList } from "./AlertsList";
import type { Alert } from "./build";

const FOCUSABLE = "a[href], button:not([disabled])";

export function AlertsDrawer({ open, alerts, fresh, onClose }: { open: boolean; alerts: readonly Alert[]; fresh: ReadonlySet<string>; onClose: () => void }) {
  const { t } = useTranslation();
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const frame = requestAnimationFrame(() => panel.current?.querySelector<HTMLElement>("button")?.focus());
    return () => {
      cancelAnimationFrame(frame);
      before?.focus?.();
    };
  }, [open]);
  if (!open) return null;
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onClose();
      return;
    }
    if (e.key !== "Tab" || !panel.current) return;
    const items = [...panel.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement as HTMLElement);
    const next = e.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : at === items.length - 1 ? 0 : at + 1;
    e.preventDefault();
    items[next].focus();
  };
  return (
    <div className="oe-drawer" data-open="true">
      <div className="oe-drawer__scrim" onClick={onClose} />
      <div ref={panel} className="oe-drawer__panel" role="dialog" aria-modal="true" aria-label={t("alerts.title")} onKeyDown={onKey}>
        <header className="oe-drawer__head">
          <h2>{t("alerts.title")}</h2>
          <IconButton icon="close" label={t("alerts.close")} onClick={onClose} />
        </header>
        <div className="oe-drawer__body">
          <AlertsList alerts={alerts} fresh={fresh} onFollow={onClose} />
          <Link to="/settings?tab=notifications" className="oe-drawer__prefs" onClick={onClose}>
            {t("alerts.preferences")}
          </Link>
        </div>
      </div>
    </div>
  );
}
