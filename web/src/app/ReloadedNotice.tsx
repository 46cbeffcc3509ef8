// The window loads the page again when the page's process ends, with
// "reloaded" in the address's query: whatever was typed and not saved is
// gone. The page says so once, on whichever screen it came back to, until
// the user dismisses it; the flag leaves the address, so a later load of the
// page does not say it again.
import { useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../ui/Button";

const FLAG = "reloaded";

/** Whether the address carries the flag; it is taken off the address (the route stays). */
export function takeReloadedFlag(): boolean {
  const params = new URLSearchParams(window.location.search);
  if (!params.has(FLAG)) return false;
  params.delete(FLAG);
  const search = params.toString();
  window.history.replaceState(window.history.state, "", `${window.location.pathname}${search ? `?${search}` : ""}${window.location.hash}`);
  return true;
}

// Read once for the life of the page: the notice stays across screens (the
// stage, then the workspace) until dismissed.
let shown: boolean | null = null;
const listeners = new Set<() => void>();
const isShown = () => (shown ??= takeReloadedFlag());
const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};
function dismiss(): void {
  shown = false;
  for (const l of [...listeners]) l();
}

export function ReloadedNotice() {
  const { t } = useTranslation();
  if (!useSyncExternalStore(subscribe, isShown, isShown)) return null;
  return (
    <div className="oe-banner" data-tone="warn" role="status" data-reloaded-notice="">
      {t("workspace.reloaded")}{" "}
      <Button variant="ghost" size="sm" onClick={dismiss}>
        {t("botControl.dismiss")}
      </Button>
    </div>
  );
}
