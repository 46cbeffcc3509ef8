import { useEffect, useState, useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import { dismissUndo, subscribeUndo, undo, undoEntries, type UndoEntry } from "../lib/undo";
import { Button } from "./Button";

export function useUndoEntries(): readonly UndoEntry[] {
  return useSyncExternalStore(subscribeUndo, undoEntries, undoEntries);
}

export const secondsLeft = (at: number, now: number) => Math.max(0, Math.ceil((at - now) / 1000));

/** One line per queued action, at the bottom of the shell. */
export function UndoBar() {
  const { t } = useTranslation();
  const entries = useUndoEntries();
  const [now, setNow] = useState(() => Date.now());
  const showing = entries.length > 0;
  useEffect(() => {
    if (!showing) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 500);
    return () => clearInterval(timer);
  }, [showing]);
  return (
    <div className="oe-undobar" role="status" aria-live="polite">
      {entries.map((e) => (
        <div className="oe-undobar__line" key={e.id} data-state={e.failed !== null ? "failed" : e.inFlight ? "inFlight" : "waiting"}>
          {e.failed !== null ? (
            <>
              <span>{t("botControl.deleteFailed", { name: e.name, reason: e.failed })}</span>
              <Button variant="ghost" size="sm" onClick={() => dismissUndo(e.id)}>
                {t("botControl.dismiss")}
              </Button>
            </>
          ) : e.inFlight ? (
            <span>{t("botControl.deleting", { name: e.name })}</span>
          ) : (
            <>
              <span>{t("botControl.deleted", { name: e.name, s: secondsLeft(e.at, now) })}</span>
              <Button variant="secondary" size="sm" onClick={() => undo(e.id)}>
                {t("botControl.undo")}
              </Button>
            </>
          )}
        </div>
      ))}
    </div>
  );
}
