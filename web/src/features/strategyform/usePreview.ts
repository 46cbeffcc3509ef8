// The back end's preview of every edit and its verdict, which decides whether
// the form can be saved. Answers count only for the config still shown: an
// edit that waits for its own preview must not be judged by the one before it.
import { useEffect, useRef, useState } from "react";
import { rawErrorText } from "../../bridge/errors";
import * as api from "../../data/strategy/api";
import { failureText, type T } from "./texts";
import type { FormConfig, SlEstimate, StrategyPreview, Verdict } from "./types";

export const PREVIEW_MS = 250;

export function useDebounced(key: string, ms: number, run: () => void, enabled = true) {
  const latest = useRef(run);
  latest.current = run;
  useEffect(() => {
    if (!enabled) return;
    const h = setTimeout(() => latest.current(), ms);
    return () => clearTimeout(h);
  }, [key, ms, enabled]);
}

export interface PreviewState {
  preview: StrategyPreview | null;
  previewError: string | null;
  /** "pending" until the shown config's answer is in: nothing is saved on an older verdict. */
  verdict: Verdict | "pending" | null;
  minimum: number | null;
  slEstimate: SlEstimate | null;
}

export function usePreview(t: T, config: FormConfig, configKey: string, botId: string | null, enabled: boolean): PreviewState {
  const [preview, setPreview] = useState<StrategyPreview | null>(null);
  const [previewError, setPreviewError] = useState<string | null>(null);
  const [verdict, setVerdict] = useState<Verdict | "pending" | null>("pending");
  const [minimum, setMinimum] = useState<number | null>(null);
  const [slEstimate, setSlEstimate] = useState<SlEstimate | null>(null);

  const latestKey = useRef(configKey);
  latestKey.current = configKey;
  const firstKey = useRef(configKey);
  useEffect(() => {
    if (configKey !== firstKey.current) setVerdict("pending");
  }, [configKey]);
  useDebounced(
    configKey,
    PREVIEW_MS,
    () => {
      const sentKey = configKey;
      const mine = () => latestKey.current === sentKey;
      const sent = { ...config, name: config.name.trim() };
      api
        .strategyPreview(sent, null, botId)
        .then((p) => {
          if (!mine()) return;
          setPreview(p);
          setPreviewError(null);
          setVerdict(p.error ?? null);
          setMinimum(p.minBudget ?? null);
          setSlEstimate(p.dca?.slEstimate ?? null);
        })
        .catch(async (err) => {
          if (!mine()) return;
          setPreview(null);
          setPreviewError(failureText(t, rawErrorText(err, "priceUnavailable"), "priceUnavailable"));
          try {
            const v = await api.strategyValidate(sent);
            if (!mine()) return;
            setVerdict(v.error ?? null);
            setMinimum(v.minBudget ?? null);
            setSlEstimate(v.slEstimate ?? null);
          } catch {
            // The verdict stays pending: nothing can be saved on a guess.
          }
        });
    },
    enabled,
  );
  return { preview, previewError, verdict, minimum, slEstimate };
}
