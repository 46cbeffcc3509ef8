// The briefing view: asked on mount and on Refresh; a failure keeps what is shown.
import { useCallback, useEffect, useRef, useState } from "react";
import { beforeYouTrade } from "../../bridge/commands.gen";
import { rawErrorText, splitCode } from "../../bridge/errors";
import { i18n, t } from "../../i18n";
import type { BeforeYouTradeView } from "../../bridge/records.gen";
import type { Rec } from "./reasons";

/** The briefing's payload is the product web service's own text, read through `reasons`. */
export type BytView = Omit<BeforeYouTradeView, "payload"> & { payload: Rec };

/** The text of a briefing error string: "byt.errors." and its code, with the detail. */
export function bytErrorText(raw: string | null | undefined): string {
  const { code, detail } = splitCode(raw || "bytUnavailable");
  return t(`byt.errors.${code}`, { detail, defaultValue: t("byt.errors.other") });
}

export function useBriefing() {
  const [view, setView] = useState<BytView | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const mounted = useRef(true);
  const load = useCallback(async (refresh: boolean) => {
    setBusy(true);
    try {
      const v = await beforeYouTrade({ refresh, lang: i18n.resolvedLanguage ?? i18n.language });
      if (!mounted.current) return;
      setView({ ...v, payload: (v.payload ?? {}) as Rec });
      setError(null);
    } catch (err) {
      if (mounted.current) setError(rawErrorText(err, "bytUnavailable"));
    } finally {
      if (mounted.current) setBusy(false);
    }
  }, []);
  useEffect(() => {
    mounted.current = true;
    void load(false);
    return () => {
      mounted.current = false;
    };
  }, [load]);
  return { view, error, busy, refresh: () => void load(true) };
}
