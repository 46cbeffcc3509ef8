// The preset list and the ghost track, fetched on mount (and the list again on
// a language change), and the one-click quick start with its undo.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { rawErrorText, strategyErrorText } from "../../bridge/errors";
import * as gen from "../../bridge/commands.gen";
import { useAlive } from "../../lib/poll";
import { controlMessage, setControlMessage } from "../bots";
import { lineText, refusalMessage, said, type ControlMessage } from "../../data/bots/refusal";
import { t as tr } from "../../i18n";
import { botPath } from "../../data/bots/rows";
import * as api from "../../data/strategy/api";
import type { StrategyStore } from "../../data/strategy/store";
import { fitBudget, type BudgetFit, money2, type FormConfig } from "../strategyform";
import { useDeskContext } from "../../data/workspace/context";
import { customizePath, presetDisplayName, presetKind, presetToConfig, type PresetsLive, type PresetView } from "./logic";
import { navigate } from "../../router/router";

type T = (key: string, values?: Record<string, unknown>) => string;

export function usePresets(): { presets: PresetView[] | null; error: string | null } {
  const { i18n } = useTranslation();
  const [presets, setPresets] = useState<PresetView[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    api
      .strategyPresets()
      .then((list) => {
        if (!live) return;
        setPresets(Array.isArray(list) ? list : []);
        setError(null);
      })
      .catch((err) => live && setError(strategyErrorText(rawErrorText(err, "storeReadFailed") || "storeReadFailed")));
    return () => {
      live = false;
    };
  }, [i18n.language]);
  return { presets, error };
}

export function usePresetsLive(): { live: PresetsLive | null; failed: boolean } {
  const [live, setLive] = useState<PresetsLive | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let on = true;
    gen
      .presetsLive()
      .then((g) => on && setLive(g))
      .catch(() => on && setFailed(true));
    return () => {
      on = false;
    };
  }, []);
  return { live, failed };
}

/** The room a new bot has under the strategy cap, once the strategy risk is known. */
export function freeRoom(strategy: Pick<StrategyStore, "risk">): number | null {
  const r = strategy.risk as Record<string, unknown> | null;
  const balance = r?.balance;
  const cap = r?.budgetCapPct;
  if (typeof balance !== "number" || typeof cap !== "number") return null;
  const reserved = typeof r?.reservedBudget === "number" ? r.reservedBudget : 0;
  return (balance * cap) / 100 - reserved;
}

const floorOf = (c: FormConfig) => api.strategyBudgetFloor(c);

/** The preset fitted to the room, named by its display name. */
export async function fitPreset(p: PresetView, symbol: string | null, room: number | null, t: T): Promise<BudgetFit> {
  const config = presetToConfig(p, presetKind(p), symbol, t);
  return fitBudget({ ...config, name: presetDisplayName(p, t).slice(0, 40) }, room, floorOf);
}

export function noFitText(t: T, name: string, smallest: number | null, another: boolean): string {
  return t(another ? "strategy.preset.quick.noFitAnother" : "strategy.preset.quick.noFit", { name, min: smallest === null ? "?" : money2(smallest) });
}

export interface QuickStart {
  launch: (p: PresetView) => Promise<void>;
  customize: (p: PresetView) => void;
  busyId: string | null;
  lineId: string;
}

export function usePresetQuickStart(o: { lineId?: string; symbol?: string | null; undoMs?: number } = {}): QuickStart {
  const { t } = useTranslation();
  const { strategy } = useDeskContext();
  const ref = useRef(strategy);
  ref.current = strategy;
  const alive = useAlive();
  const [busyId, setBusyId] = useState<string | null>(null);
  const lineId = o.lineId ?? "preset-launch";
  const symbol = o.symbol ?? null;
  const undoMs = o.undoMs ?? 12_000;

  const customize = useCallback((p: PresetView) => navigate(customizePath(p, symbol)), [symbol]);

  const launch = useCallback(
    async (p: PresetView) => {
      setControlMessage(lineId, null);
      setBusyId(p.id);
      // The line may outlive a language switch: every text is written when shown.
      const name = () => presetDisplayName(p, tr);
      const post = (m: ControlMessage) => setControlMessage(lineId, m);
      try {
        let fit: BudgetFit;
        try {
          presetToConfig(p, presetKind(p), symbol, t);
        } catch {
          customize(p);
          return;
        }
        fit = await fitPreset(p, symbol, freeRoom(ref.current), t);
        if (!fit.config) {
          const another = (ref.current.bots ?? []).some((b) => b.presetId === p.id);
          const smallest = fit.smallest;
          post({ tone: "error", text: () => noFitText(tr, name(), smallest, another), link: { to: "/risk?s=level", label: said("strategyForm.budget.changeLevel") } });
          return;
        }
        const view = await api.strategyCreate(fit.config);
        const id = view.id;
        const startErr = await ref.current.act(id, "start");
        if (startErr) {
          const m = refusalMessage(startErr, `${botPath(id)}?tab=settings`);
          post({ ...m, text: () => tr("strategy.preset.quick.notStarted", { name: name(), reason: lineText(m.text) }), link: m.link ?? { to: `${botPath(id)}?tab=settings`, label: said("strategy.preset.quick.open") } });
          return;
        }
        const { budget, from, to } = fit;
        const text = () => {
          let out = tr("strategy.preset.quick.created", { name: name(), budget: `${money2(budget)} USDT` });
          if (from !== undefined && to !== undefined)
            out += ` ${tr(presetKind(p) === "dca" ? "strategyForm.budget.fittedDca" : "strategyForm.budget.fittedGrid", { budget: `${money2(budget)} USDT`, count: to, from })}`;
          if (p.verdict === "failed") out += ` ${tr("strategy.preset.quick.failedNote")}`;
          return out;
        };
        const base: ControlMessage = { tone: p.verdict === "failed" ? "info" : "ok", text, link: { to: botPath(id), label: said("strategy.preset.quick.open") } };
        const withUndo: ControlMessage = { ...base, undo: { label: said("strategy.preset.quick.undo"), run: () => undo(id, name) } };
        post(withUndo);
        setTimeout(() => {
          if (controlMessage(lineId) === withUndo) post(base);
        }, undoMs);
      } catch (err) {
        const raw = rawErrorText(err, "botUnknown") || "botUnknown";
        post({ tone: "error", text: () => strategyErrorText(raw) });
      } finally {
        if (alive()) setBusyId(null);
      }
    },
    [lineId, symbol, undoMs, t, customize, alive],
  );

  const undo = async (id: string, name: () => string) => {
    const post = (m: ControlMessage) => setControlMessage(lineId, m);
    const link = { to: botPath(id), label: said("strategy.preset.quick.open") };
    const stopErr = await ref.current.act(id, "stop");
    if (stopErr) return post({ ...refusalMessage(stopErr, botPath(id)), link });
    let view: { openCycle?: unknown; acceptingNewCycles?: boolean; runState?: string };
    try {
      view = (await api.strategyDetail(id)).view;
    } catch (err) {
      const raw = rawErrorText(err, "botUnknown") || "botUnknown";
      return post({ tone: "error", text: () => strategyErrorText(raw) });
    }
    if (view?.openCycle || (view?.acceptingNewCycles && view.runState !== "dead")) return post({ tone: "error", text: () => tr("strategy.preset.quick.undoOpen", { name: name() }), link });
    const archErr = await ref.current.act(id, "archive");
    if (archErr) return post(refusalMessage(archErr, botPath(id)));
    post({ tone: "info", text: () => tr("strategy.preset.quick.undone", { name: name() }) });
  };

  return { launch, customize, busyId, lineId };
}

/** Whether a preset would fit the free budget now; null until known, and for another preset than the one asked. */
export function usePresetFitCheck(p: PresetView | null, symbol: string | null): { fits: boolean; another: boolean; text: string | null } | null {
  const { t } = useTranslation();
  const { strategy } = useDeskContext();
  const room = freeRoom(strategy);
  const [result, setResult] = useState<{ id: string; fits: boolean; another: boolean; text: string | null } | null>(null);
  const another = !!p && (strategy.bots ?? []).some((b) => b.presetId === p.id);
  useEffect(() => {
    if (!p) return;
    let live = true;
    fitPreset(p, symbol, room, t)
      .then((fit) => {
        if (!live) return;
        const name = presetDisplayName(p, t);
        setResult({ id: p.id, fits: !!fit.config, another, text: fit.config ? null : noFitText(t, name, fit.smallest, another) });
      })
      .catch(() => live && setResult(null));
    return () => {
      live = false;
    };
  }, [p?.id, symbol, room, another]);
  return result && p && result.id === p.id ? result : null;
}
