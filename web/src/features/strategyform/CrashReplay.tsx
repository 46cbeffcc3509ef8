// Crash replay: the settings being edited or watched run from a fresh bot
// through the largest recent falls. One store for the whole run, keyed by the
// settings without name and preset link, so a rename keeps the result.
import { useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import { historyFailureText } from "./texts";
import * as gen from "../../bridge/commands.gen";
import { rawErrorText } from "../../bridge/errors";
import { DASH, formatNumber, formatSignedPercent, toneOf } from "../../lib/format";
import { Button } from "../../ui/Button";
import { DataTable, type Column } from "../../ui/controls/DataTable";
import { Panel } from "../../ui/Panel";
import { canonical } from "./logic";
import type { FormConfig } from "./types";
import type { CrashReplayDto as CrashReplayResult, CrashReplayRow as CrashRow } from "../../bridge/records.gen";

export type { CrashReplayDto as CrashReplayResult, CrashReplayRow as CrashRow, PeriodResult } from "../../bridge/records.gen";

export type CrashEntry = { status: "running" } | { status: "done"; result: CrashReplayResult } | { status: "error"; error: string };

type T = (key: string, values?: Record<string, unknown>) => string;

export const crashKey = (c: FormConfig) => canonical({ ...c, name: "", presetId: null });

const entries = new Map<string, CrashEntry>();
const listeners = new Set<() => void>();
let version = 0;
const publish = () => {
  version += 1;
  for (const l of [...listeners]) l();
};

export const crashReplayStore = {
  get: (key: string): CrashEntry | null => entries.get(key) ?? null,
  version: () => version,
  subscribe(l: () => void) {
    listeners.add(l);
    return () => listeners.delete(l);
  },
  async run(config: FormConfig): Promise<void> {
    const key = crashKey(config);
    if (entries.get(key)?.status === "running") return;
    entries.set(key, { status: "running" });
    publish();
    try {
      const result = await gen.crashReplay({ config });
      entries.set(key, { status: "done", result });
    } catch (err) {
      entries.set(key, { status: "error", error: rawErrorText(err, "historyNetwork") || "historyNetwork" });
    }
    publish();
  },
  /** For tests. */
  reset() {
    entries.clear();
    publish();
  },
};

export function useCrashReplay(config: FormConfig | null): { entry: CrashEntry | null; run: () => void } {
  useSyncExternalStore(crashReplayStore.subscribe, crashReplayStore.version);
  const entry = config ? crashReplayStore.get(crashKey(config)) : null;
  return { entry, run: () => config && void crashReplayStore.run(config) };
}

const errCode = (e: string | null | undefined) => (e ?? "").split("|")[0].trim();

export function rowClasses(r: CrashReplayResult) {
  const ran = r.rows.filter((x) => x.result.totalPnlPct !== null && x.result.totalPnlPct !== undefined);
  const notRun = r.rows.filter((x) => x.result.totalPnlPct === null || x.result.totalPnlPct === undefined);
  const below = notRun.filter((x) => errCode(x.result.error) === "paperOrderBelowSymbolMin");
  const other = notRun.filter((x) => errCode(x.result.error) !== "paperOrderBelowSymbolMin");
  return { ran, below, other };
}

export function belowMinText(t: T, r: CrashReplayResult): string | null {
  const { below } = rowClasses(r);
  if (below.length === 0) return null;
  const values = { n: below.length, count: r.rows.length };
  return typeof r.minBudgetAtCrash === "number" ? t("strategy.crash.belowMin", { ...values, min: formatNumber(r.minBudgetAtCrash, { minimumFractionDigits: 2, maximumFractionDigits: 2 }) }) : t("strategy.crash.belowMinNoFigure", values);
}

export function crashSummary(t: T, r: CrashReplayResult): string {
  if (r.rows.length === 0) return t("strategy.crash.noWindow");
  const { ran } = rowClasses(r);
  const below = belowMinText(t, r);
  if (ran.length === 0 && below) return below;
  return t("strategy.crash.summary", { lost: r.lostMoreThanLine, count: ran.length, line: formatNumber(r.lossLinePct, { maximumFractionDigits: 1 }) });
}

export const hasStop = (c: FormConfig) => {
  const n = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  const p = c.params as unknown as Record<string, unknown>;
  return n(c.maxDrawdownPct) > 0 || n(p.stopMarginPct) > 0 || (c.params.kind === "dca" ? n(p.slPct) > 0 : n(p.stopOutPct) > 0);
};

const utcDate = (ms: number) => (Number.isFinite(ms) ? new Date(ms).toISOString().slice(0, 10) : DASH);
export const windowDates = (startMs: number, endMs: number) => `${utcDate(startMs)} – ${utcDate(endMs - 1)}`;

export function CrashReplayPanel({ cfg, onUseBudget }: { cfg: FormConfig | null; onUseBudget?: (v: number) => void }) {
  const { t } = useTranslation();
  const { entry, run } = useCrashReplay(cfg);
  const running = entry?.status === "running";
  const result = entry?.status === "done" ? entry.result : null;
  const label = running ? t("strategy.crash.replaying") : result ? t("strategy.crash.again") : t("strategy.crash.replay");
  const days = (count: number) => t("strategy.crash.ruleDays", { count });
  const rule = t("strategy.crash.rule", {
    falls: t("strategy.crash.ruleFalls", { count: result?.windowsAsked ?? 5 }),
    before: days(result ? result.beforeMs / 86_400_000 : 3),
    after: days(result ? result.afterMs / 86_400_000 : 4),
  });
  let body = null;
  if (entry?.status === "error") body = <p data-tone="error">{historyFailureText(t, entry.error)}</p>;
  else if (result && cfg) {
    const { ran, other } = rowClasses(result);
    const below = belowMinText(t, result);
    const summary = crashSummary(t, result);
    const tone = result.lostMoreThanLine > 0 ? "down" : ran.length === 0 && below ? "warn" : undefined;
    const min = result.minBudgetAtCrash;
    const fill = below && typeof min === "number" && onUseBudget && cfg.budget < min - 1e-9;
    const stopSet = hasStop(cfg);
    const fillButton = (
      <>
        {" "}
        <Button size="xs" variant="secondary" aria-label={t("strategy.budgetFloor.fillLabel", { min: formatNumber(min, { maximumFractionDigits: 2 }) })} onClick={() => onUseBudget!(min!)}>
          {t("strategy.budgetFloor.fill")}
        </Button>
      </>
    );
    const cols: Column<CrashRow>[] = [
      {
        id: "fall",
        header: t("strategy.crash.col.fall"),
        keep: true,
        cell: (r) => (
          <>
            {utcDate(r.window.fallFromMs)}
            <div className="oe-muted">{formatSignedPercent(r.window.fallPct)}</div>
          </>
        ),
      },
      { id: "net", header: t("strategy.crash.col.net"), numeric: true, cell: (r) => formatSignedPercent(r.result.totalPnlPct), tone: (r) => toneOf(r.result.totalPnlPct) },
      { id: "dd", header: t("strategy.crash.col.drawdown"), headerTip: t("strategy.crash.col.maxDrawdown"), numeric: true, cell: (r) => formatSignedPercent(r.result.maxDrawdownPct ?? null) },
      { id: "liq", header: t("strategy.crash.col.liquidated"), cell: (r) => t((r.result.liquidations ?? 0) > 0 ? "strategy.crash.yes" : "strategy.crash.no"), tone: (r) => ((r.result.liquidations ?? 0) > 0 ? "down" : undefined) },
      { id: "stop", header: t("strategy.crash.col.stop"), priority: 2, cell: (r) => (!stopSet ? t("strategy.crash.noStop") : t(r.result.stopFired ? "strategy.crash.yes" : "strategy.crash.no")) },
      { id: "window", header: t("strategy.crash.col.window"), priority: 3, cell: (r) => windowDates(r.window.startMs, r.window.endMs) },
    ];
    const found = result.rows.length > 0 && result.rows.length < result.windowsAsked ? `${t("strategy.crash.found", { n: result.rows.length, count: result.windowsAsked })} · ` : "";
    body = (
      <>
        <p data-tone={tone}>
          {summary}
          {ran.length === 0 && fill ? fillButton : null}
        </p>
        {ran.length > 0 && below ? (
          <p data-tone="warn">
            {below}
            {fill ? fillButton : null}
          </p>
        ) : null}
        {other.length > 0 ? <p className="oe-muted">{t("strategy.crash.notRun", { count: other.length, reason: historyFailureText(t, other[0].result.error || "historyEmpty") })}</p> : null}
        {ran.length > 0 ? <DataTable label={t("strategy.crash.title")} columns={cols} rows={ran} rowKey={(r) => String(r.window.rank)} compact /> : null}
        <p className="oe-muted">
          {found}
          {t("strategy.crash.history", { from: utcDate(result.historyFromMs), to: utcDate(result.historyToMs - 1), count: result.historyBars, source: result.source || DASH })}
        </p>
      </>
    );
  }
  return (
    <Panel
      title={t("strategy.crash.title")}
      aside={
        <Button size="xs" variant="secondary" disabled={!cfg || running} aria-busy={running || undefined} onClick={run}>
          {label}
        </Button>
      }
    >
      <p className="oe-muted">{rule}</p>
      <div aria-live="polite">{body}</div>
    </Panel>
  );
}

/** One informational item of a requirements list. */
export function CrashReplayLine({ cfg }: { cfg: FormConfig | null }) {
  const { t } = useTranslation();
  const { entry, run } = useCrashReplay(cfg);
  const running = entry?.status === "running";
  const text = entry?.status === "done" ? crashSummary(t, entry.result) : entry?.status === "error" ? `${t("strategy.crash.title")}: ${historyFailureText(t, entry.error)}` : t("strategy.crash.title");
  return (
    <li>
      {text}
      {entry?.status !== "done" && entry?.status !== "error" ? (
        <>
          {" "}
          <Button size="xs" variant="ghost" disabled={!cfg || running} onClick={run}>
            {running ? t("strategy.crash.replaying") : t("strategy.crash.replay")}
          </Button>
        </>
      ) : null}
    </li>
  );
}
