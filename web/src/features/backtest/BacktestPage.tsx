// "/backtest": run settings and the strategy form, one run at a time with its
// progress, the multi-start result, and the runs kept on this device.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  historyFailureText,
  windowDates,
  needsLiquidationConfirm,
  StrategyForm,
  type PreviewInfo,
  StrategySummaryPanel,
  type FormConfig,
} from "../strategyform";
import { listenEvent } from "../../bridge/bridge";
import * as gen from "../../bridge/commands.gen";
import { rawErrorText, strategyErrorText } from "../../bridge/errors";
import { DASH, formatClockTime, formatNumber, formatSignedPercent, toneOf, withPercent } from "../../lib/format";
import { useQueryParam } from "../../router/hooks";
import { navigate } from "../../router/router";
import { Button } from "../../ui/Button";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { DataTable, type Column } from "../../ui/controls/DataTable";
import { EmptyState, MetricGrid, MetricTile, TextField } from "../../ui/controls/basic";
import { ChoiceField } from "../../ui/form/ChoiceField";
import { MetaLine } from "../../ui/MetaLine";
import { PageFrame } from "../../ui/PageFrame";
import { Panel } from "../../ui/Panel";
import { matchesPreset, type PresetView } from "../presets";
import * as api from "../../data/strategy/api";
import { useDeskContext } from "../../data/workspace/context";
import {
  backtestDataLabels,
  backtestRunStore,
  costNote,
  DAY,
  dayAligned,
  HOLDOUTS,
  holdout,
  INTERVALS,
  MAX_RUNS,
  runToken,
  runWindow,
  STARTS,
  stripDelay,
  stripX,
  triedLine,
  useRunStore,
  ymd,
  type MultiStart,
  type Progress,
  type RunEntry,
  type WindowChoice,
} from "./logic";

type T = (key: string, values?: Record<string, unknown>) => string;

type Start = { state: "loading" } | { state: "error"; text: string } | { state: "ready"; config: FormConfig; preset: PresetView | null; round: number };

export function BacktestPage() {
  const { t } = useTranslation();
  const { membership } = useDeskContext();
  const signedIn = membership.view.authenticated;
  const [presetParam] = useQueryParam("preset");
  const [runParam] = useQueryParam("run");
  const [typeParam] = useQueryParam("type");
  const run = useRunStore();
  const [interval, setInterval_] = useState<string>("1h");
  const [windowChoice, setWindowChoice] = useState<WindowChoice>("90d");
  const [from, setFrom] = useState(() => ymd(Date.now() - 90 * DAY));
  const [to, setTo] = useState(() => ymd(Date.now()));
  const [mode, setMode] = useState<"single" | "multi">("single");
  const [starts, setStarts] = useState<number>(8);
  const [held, setHeld] = useState<(typeof HOLDOUTS)[number]>(25);
  const [start, setStart] = useState<Start>({ state: "loading" });
  const [formState, setFormState] = useState<{ config: FormConfig; ok: boolean } | null>(null);
  const [info, setInfo] = useState<PreviewInfo | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [typeError, setTypeError] = useState<string | null>(null);
  const kindRef = useRef<"dca" | "grid">(typeParam === "grid" ? "grid" : "dca");
  const [now] = useState(() => Date.now());

  useEffect(() => backtestRunStore.mount(), []);

  // The starting configuration, rebuilt whenever preset, run or type change.
  useEffect(() => {
    let live = true;
    setStart({ state: "loading" });
    setFormState(null);
    const load = async (): Promise<{ config: FormConfig; preset: PresetView | null }> => {
      if (runParam) {
        const r = await gen.backtestGet({ id: runParam });
        setInterval_(r.interval);
        setWindowChoice("custom");
        setFrom(ymd(r.startMs));
        setTo(ymd(r.endMs - 1));
        return { config: r.config, preset: null };
      }
      if (presetParam) {
        const list = await api.strategyPresets();
        const p = (Array.isArray(list) ? list : []).find((x) => x.id === presetParam);
        if (!p) throw { text: t("strategy.preset.notFound", { id: presetParam }) };
        const symbol = p.config.symbol || ((p.universe?.rankFrom ?? 1) > 1 ? "" : "BTCUSDT");
        kindRef.current = p.config.params.kind === "grid" ? "grid" : "dca";
        return { config: { ...structuredClone(p.config), symbol, presetId: p.id }, preset: p };
      }
      const kind = kindRef.current;
      const c = await api.strategyDefault(kind, "binance", "BTCUSDT");
      return { config: { ...c, name: `${kind === "dca" ? "DCA" : "Grid"} BTCUSDT` }, preset: null };
    };
    load()
      .then((r) => live && setStart((s) => ({ state: "ready", ...r, round: (s.state === "ready" ? s.round : 0) + 1 })))
      .catch((err) => {
        if (!live) return;
        if (err && typeof err === "object" && "text" in err) return setStart({ state: "error", text: String((err as { text: string }).text) });
        setStart({ state: "error", text: historyFailureText(t, rawErrorText(err, "runNotFound") || "runNotFound") });
      });
    return () => {
      live = false;
    };
  }, [presetParam, runParam, typeParam]);

  const changeType = async (kind: "dca" | "grid") => {
    if (start.state !== "ready") return;
    const cur = formState?.config ?? start.config;
    setTypeError(null);
    try {
      const c = await api.strategyDefault(kind, "binance", cur.symbol || "BTCUSDT");
      kindRef.current = kind;
      const name = `${kind === "dca" ? "DCA" : "Grid"} ${cur.symbol || "BTCUSDT"}`;
      setStart({ state: "ready", config: { ...c, market: cur.market, name }, preset: null, round: start.round + 1 });
    } catch (err) {
      setTypeError(strategyErrorText(rawErrorText(err, "botUnknown") || "botUnknown"));
    }
  };

  const win = runWindow(windowChoice, from, to, now);
  const length = win ? win.endMs - win.startMs : 0;
  const heldAside = holdout(length, interval, held);
  const flying = run.flight !== null;
  const cfg = formState?.config ?? null;
  const minBudget = info?.minBudget ?? null;
  const belowMin = cfg !== null && minBudget !== null && cfg.budget < minBudget - 1e-9;
  const canRun = signedIn && !flying && !!formState?.ok && win !== null && !belowMin;
  const reason = !signedIn ? t("backtest.signIn") : belowMin ? t("strategyForm.budget.minShort", { min: formatNumber(minBudget, { maximumFractionDigits: 2 }) }) : undefined;
  const progress = run.flight?.progress;
  const label = flying
    ? progress && progress.total > 1
      ? t("backtest.fetching", { done: progress.done, total: progress.total })
      : t("backtest.running")
    : mode === "multi"
      ? t("backtest.runStarts", { count: starts })
      : t("backtest.run");

  const go = async (confirmed: boolean) => {
    if (!cfg || !win || !canRun) return;
    if (!confirmed && needsLiquidationConfirm(cfg, info?.preview ?? null)) return setConfirming(true);
    setConfirming(false);
    const token = runToken();
    if (!backtestRunStore.begin(token)) return;
    const off = await listenEvent<Progress>("backtest:progress", (p) => backtestRunStore.progress(token, p)).catch(() => () => {});
    const preset = start.state === "ready" ? start.preset : null;
    const config = preset && !matchesPreset(cfg, preset) ? { ...cfg, presetId: null } : cfg;
    const base = { config, symbol: config.symbol, market: config.market, interval, startMs: win.startMs, endMs: win.endMs, runToken: token };
    try {
      if (mode === "multi") {
        const m = await gen.backtestMultiStart({ ...base, starts });
        backtestRunStore.end(token, null, m);
      } else {
        const r = await gen.backtestRun({ ...base, holdoutPct: heldAside.pct });
        backtestRunStore.end(token, null);
        if (backtestRunStore.get().mounted > 0) navigate(`/backtest/${r.id}`);
      }
    } catch (err) {
      backtestRunStore.end(token, rawErrorText(err, "historyNetwork") || "historyNetwork");
    } finally {
      off();
    }
  };

  const kind = start.state === "ready" ? (formState?.config ?? start.config).params.kind : kindRef.current;
  const left = (
    <>
      <Panel title={t("backtest.settings")}>
        <div className="oe-sform__grid">
          <ChoiceField
            label={t("botsList.col.type")}
            value={kind}
            disabled={flying || !!runParam}
            options={[
              { value: "dca", label: t("botsList.type.dca") },
              { value: "grid", label: t("botsList.type.grid") },
            ]}
            onChange={(v) => void changeType(v)}
          />
          <ChoiceField
            label={t("backtest.interval")}
            value={interval}
            options={INTERVALS.map((v) => ({ value: v, label: v }))}
            onChange={setInterval_}
            hint={[t("backtest.hint.interval"), costNote(t, interval)].filter(Boolean).join(" ")}
          />
          <ChoiceField
            label={t("backtest.window")}
            value={windowChoice}
            options={(["30d", "90d", "180d", "1y", "2y", "custom"] as const).map((v) => ({ value: v, label: t(`backtest.windows.${v}`) }))}
            onChange={setWindowChoice}
            hint={win ? windowDates(win.startMs, win.endMs) : undefined}
          />
          {windowChoice === "custom" ? (
            <>
              <TextField label={t("backtest.from")} type="date" value={from} max={to} onChange={(e) => setFrom(e.target.value)} />
              <TextField label={t("backtest.to")} type="date" value={to} min={from} max={ymd(now)} onChange={(e) => setTo(e.target.value)} />
            </>
          ) : null}
          <ChoiceField
            label={t("backtest.mode")}
            value={mode}
            options={[
              { value: "single", label: t("backtest.modes.single") },
              { value: "multi", label: t("backtest.modes.multi") },
            ]}
            onChange={setMode}
            hint={mode === "multi" ? t("backtest.hint.multi", { count: starts }) : undefined}
          />
          {mode === "multi" ? (
            <ChoiceField label={t("backtest.starts")} value={String(starts)} options={STARTS.map((n) => ({ value: String(n), label: String(n) }))} onChange={(v) => setStarts(Number(v))} />
          ) : (
            <ChoiceField
              label={t("backtest.heldAside")}
              value={String(held)}
              options={HOLDOUTS.map((h) => ({ value: String(h), label: h === "off" ? t("backtest.heldOff") : withPercent(formatNumber(h)) }))}
              onChange={(v) => setHeld(v === "off" ? "off" : (Number(v) as 10 | 25 | 50))}
              hint={heldAside.short ? t("backtest.hint.heldShort") : heldAside.pct !== null ? t("backtest.hint.held", { pct: heldAside.pct }) : undefined}
            />
          )}
        </div>
        {!win ? <p data-tone="error">{t("backtest.windowError")}</p> : null}
        {typeError ? (
          <div className="oe-banner" data-tone="danger" role="alert">
            {typeError}
          </div>
        ) : null}
        <p className="oe-muted">{t("backtest.source")}</p>
      </Panel>
      {start.state === "loading" ? (
        <p role="status">{t("workspace.loading")}</p>
      ) : start.state === "error" ? (
        <div className="oe-banner" data-tone="danger" role="alert">
          {start.text}
        </div>
      ) : (
        <StrategyForm
          key={start.round}
          kind={start.config.params.kind === "grid" ? "grid" : "dca"}
          initial={start.config}
          mode="backtest"
          window={win ? dayAligned(win) : undefined}
          onSubmit={async () => null}
          onState={setFormState}
          onPreview={setInfo}
        />
      )}
    </>
  );

  const lastError = run.error;
  return (
    <PageFrame
      title={t("nav.backtest")}
      crumbs={[{ label: t("nav.groups.research") }]}
      wideLeft
      left={left}
      leftLabel={t("backtest.settings")}
      primary={
        <Button size="sm" disabled={!canRun} disabledReason={reason} aria-busy={flying || undefined} onClick={() => void go(false)}>
          {label}
        </Button>
      }
      right={info && cfg ? <StrategySummaryPanel preview={info.preview} error={info.error} config={cfg} available={null} minBudget={info.minBudget} backtest /> : undefined}
    >
      <MetaLine items={[{ text: t("strategy.preset.simulation") }, { text: t("backtest.fees") }, ...(cfg?.market === "futures" ? [{ text: t("backtest.data.funding") }] : [])]} />
      {!signedIn ? <EmptyState title={t("backtest.signIn")} detail={t("backtest.signInLine")} /> : null}
      {lastError ? (
        lastError.split("|")[0] === "historyNotAvailable" ? (
          <EmptyState title={t("backtest.notAvailable")} detail={t("backtest.notAvailableLine")} />
        ) : (
          <div className="oe-banner" data-tone="danger" role="alert">
            {historyFailureText(t, lastError)}
          </div>
        )
      ) : null}
      {run.multi ? <MultiStartView t={t} m={run.multi} /> : null}
      <RunsPanel finished={run.finished} />
      <ConfirmDialog
        open={confirming}
        danger
        title={t("strategyForm.liq.title")}
        body={t("strategyForm.liq.bodyGeneric")}
        confirmLabel={t("strategyForm.liq.continue")}
        onConfirm={() => void go(true)}
        onCancel={() => setConfirming(false)}
      />
    </PageFrame>
  );
}

function MultiStartView({ t, m }: { t: T; m: MultiStart }) {
  const s = m.summary;
  const ran = m.starts.filter((x) => x.totalPnlPct !== null && x.totalPnlPct !== undefined);
  const cols: Column<(typeof m.starts)[number]>[] = [
    { id: "start", header: t("backtest.multi.start"), keep: true, cell: (r) => ymd(r.startMs) },
    { id: "days", header: t("backtest.multi.days"), numeric: true, priority: 2, cell: (r) => formatNumber((r.endMs - r.startMs) / DAY, { maximumFractionDigits: 1 }) },
    {
      id: "net",
      header: t("strategy.crash.col.net"),
      numeric: true,
      cell: (r) => (r.totalPnlPct === null || r.totalPnlPct === undefined ? <span className="oe-muted">{historyFailureText(t, r.error || "historyEmpty")}</span> : formatSignedPercent(r.totalPnlPct)),
      tone: (r) => (r.totalPnlPct === null ? undefined : toneOf(r.totalPnlPct)),
    },
    { id: "dd", header: t("strategy.crash.col.drawdown"), headerTip: t("strategy.crash.col.maxDrawdown"), numeric: true, cell: (r) => formatSignedPercent(r.maxDrawdownPct ?? null) },
    { id: "liq", header: t("strategy.preset.test.liquidations"), numeric: true, priority: 2, cell: (r) => formatNumber(r.liquidations ?? 0), tone: (r) => ((r.liquidations ?? 0) > 0 ? "down" : undefined) },
    { id: "cycles", header: t("strategyPages.table.cycles"), numeric: true, priority: 3, cell: (r) => `${r.closedCycles ?? 0}${r.openAtEnd ? " +1" : ""}` },
  ];
  const tried = triedLine(t, m.triedSettings);
  return (
    <Panel
      title={t("backtest.multi.title", { count: s.starts })}
      aside={
        <>
          {tried ? <span className="oe-muted">{tried}</span> : null}{" "}
          <Button size="xs" variant="ghost" onClick={() => backtestRunStore.clearMulti()}>
            {t("backtest.multi.hide")}
          </Button>
        </>
      }
    >
      <MetaLine
        items={[
          { text: [m.symbol, t(m.market === "futures" ? "botsList.market.futures" : "botsList.market.spot"), m.interval].join(" · ") },
          { text: windowDates(m.startMs, m.endMs) },
          { text: t("backtest.multi.spaced", { count: s.starts }) },
          ...backtestDataLabels(t, m.data ?? {}, m.market, m.symbol),
        ]}
      />
      <MetricGrid>
        <MetricTile label={t("backtest.multi.median")} value={formatSignedPercent(s.medianNetPct)} tone={toneOf(s.medianNetPct)} />
        <MetricTile label={t("backtest.multi.worst")} value={formatSignedPercent(s.worstNetPct)} tone={toneOf(s.worstNetPct)} />
        <MetricTile label={t("backtest.multi.best")} value={formatSignedPercent(s.bestNetPct)} tone={toneOf(s.bestNetPct)} />
        <MetricTile label={t("backtest.multi.worstDd")} value={formatSignedPercent(s.worstDrawdownPct)} />
        <MetricTile label={t("strategy.preset.test.liquidations")} value={formatNumber(s.liquidations)} tone={s.liquidations > 0 ? "down" : undefined} note={t("backtest.multi.liqNote", { n: s.liquidatedStarts, count: s.ran })} />
        <MetricTile
          label={t("backtest.multi.lost")}
          value={t("backtest.multi.of", { n: s.losingStarts, of: s.ran })}
          tone={s.losingStarts > 0 ? "down" : undefined}
          note={typeof s.pausedStarts === "number" ? t("backtest.multi.paused", { n: s.pausedStarts, of: s.ran }) : undefined}
        />
      </MetricGrid>
      {s.ran < s.starts ? <p className="oe-muted">{t("backtest.multi.notRun", { n: s.starts - s.ran })}</p> : null}
      <StartStrip t={t} rows={ran.map((r) => ({ v: r.totalPnlPct as number, start: r.startMs, liq: (r.liquidations ?? 0) > 0 }))} s={s} />
      <DataTable label={t("backtest.multi.table")} columns={cols} rows={m.starts} rowKey={(r) => String(r.startMs)} compact />
    </Panel>
  );
}

function StartStrip({ t, rows, s }: { t: T; rows: { v: number; start: number; liq: boolean }[]; s: MultiStart["summary"] }) {
  if (rows.length === 0) return null;
  const { x, lo, hi } = stripX(rows.map((r) => r.v));
  const step = stripDelay(rows.length);
  return (
    <figure className="oe-strip">
      <svg viewBox="0 0 100 28" preserveAspectRatio="none" role="img" aria-label={t("backtest.multi.strip", { count: rows.length, worst: formatSignedPercent(s.worstNetPct), median: formatSignedPercent(s.medianNetPct), best: formatSignedPercent(s.bestNetPct) })}>
        <line x1={x(0)} x2={x(0)} y1="2" y2="26" className="oe-strip__zero" vectorEffect="non-scaling-stroke" />
        {rows.map((r, i) => (
          <circle key={r.start} cx={x(r.v)} cy="14" r="4.5" data-tone={r.v >= 0 ? "up" : "down"} data-liq={r.liq || undefined} style={{ animationDelay: `${i * step}ms` }} className="oe-strip__dot">
            <title>{`${ymd(r.start)}: ${formatSignedPercent(r.v)}`}</title>
          </circle>
        ))}
      </svg>
      <figcaption className="oe-muted">
        {formatSignedPercent(lo)} · {formatSignedPercent(hi)}
      </figcaption>
    </figure>
  );
}

function RunsPanel({ finished }: { finished: number }) {
  const { t } = useTranslation();
  const [runs, setRuns] = useState<RunEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [asking, setAsking] = useState<RunEntry | "all" | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const [round, setRound] = useState(0);
  useEffect(() => {
    let live = true;
    gen
      .backtestList()
      .then((l) => {
        if (!live) return;
        setRuns(Array.isArray(l) ? l : []);
        setError(null);
      })
      .catch((err) => live && setError(historyFailureText(t, rawErrorText(err, "storeReadFailed") || "storeReadFailed")));
    return () => {
      live = false;
    };
  }, [finished, round]);
  const del = async () => {
    const target = asking;
    setAsking(null);
    setDeleteError(null);
    try {
      if (target === "all") await gen.backtestDeleteAll();
      else if (target) await gen.backtestDelete({ id: target.id });
    } catch (err) {
      setDeleteError(historyFailureText(t, rawErrorText(err, "storeReadFailed") || "storeReadFailed"));
    }
    setRound((n) => n + 1);
  };
  const cols: Column<RunEntry>[] = [
    { id: "date", header: t("backtest.runs.date"), cell: (r) => formatClockTime(r.createdAt) },
    {
      id: "strategy",
      header: t("backtest.runs.strategy"),
      cell: (r) => (
        <>
          <a href={`#/backtest/${r.id}`}>{r.name}</a>
          <div className="oe-muted">{t(r.kind === "grid" ? "botsList.type.grid" : "botsList.type.dca")}</div>
        </>
      ),
    },
    {
      id: "symbol",
      header: t("strategyPages.table.symbol"),
      priority: 2,
      cell: (r) => (
        <>
          {r.symbol}
          <div className="oe-muted">
            {t(r.market === "futures" ? "botsList.market.futures" : "botsList.market.spot")} · {r.interval}
          </div>
        </>
      ),
    },
    { id: "window", header: t("backtest.window"), priority: 3, cell: (r) => windowDates(r.startMs, r.endMs) },
    { id: "net", header: t("strategy.crash.col.net"), numeric: true, cell: (r) => formatSignedPercent(r.totalPnlPct), tone: (r) => toneOf(r.totalPnlPct) },
    { id: "dd", header: t("strategy.crash.col.drawdown"), headerTip: t("strategy.crash.col.maxDrawdown"), numeric: true, priority: 2, cell: (r) => formatSignedPercent(r.maxDrawdownPct) },
    { id: "cycles", header: t("strategyPages.table.cycles"), numeric: true, priority: 2, cell: (r) => `${r.closedCycles}${r.openAtEnd ? " +1" : ""}` },
    { id: "coverage", header: t("backtest.runs.coverage"), numeric: true, priority: 3, cell: (r) => (typeof r.coveragePct === "number" ? withPercent(formatNumber(r.coveragePct, { minimumFractionDigits: 1, maximumFractionDigits: 1 })) : DASH) },
    {
      id: "delete",
      header: "",
      keep: true,
      cell: (r) => (
        <Button
          size="xs"
          variant="ghost"
          aria-label={t("backtest.runs.deleteNamed", { name: r.name })}
          onClick={(e) => {
            e.stopPropagation();
            setAsking(r);
          }}
        >
          {t("backtest.runs.delete")}
        </Button>
      ),
    },
  ];
  return (
    <Panel
      title={t("backtest.runs.title")}
      aside={
        <>
          <span className="oe-muted">{t("backtest.runs.kept", { n: runs?.length ?? 0, max: MAX_RUNS })}</span>{" "}
          {runs && runs.length > 0 ? (
            <Button size="xs" variant="ghost" onClick={() => setAsking("all")}>
              {t("backtest.runs.deleteAll")}
            </Button>
          ) : null}
        </>
      }
    >
      {error ? (
        <div className="oe-banner" data-tone="danger" role="alert">
          {error}
        </div>
      ) : runs === null ? (
        <p role="status">{t("workspace.loading")}</p>
      ) : runs.length === 0 ? (
        <EmptyState title={t("backtest.runs.none")} detail={t("backtest.runs.noneLine")} />
      ) : (
        <DataTable label={t("backtest.runs.title")} columns={cols} rows={runs} rowKey={(r) => r.id} onRowActivate={(r) => navigate(`/backtest/${r.id}`)} />
      )}
      {deleteError ? <p data-tone="error">{deleteError}</p> : null}
      <ConfirmDialog
        open={asking !== null}
        danger
        title={asking === "all" ? t("backtest.runs.deleteAllTitle", { count: runs?.length ?? 0 }) : t("backtest.runs.deleteTitle")}
        body={asking === "all" ? t("backtest.runs.deleteAllBody") : asking ? asking.name : ""}
        confirmLabel={asking === "all" ? t("backtest.runs.deleteAll") : t("backtest.runs.delete")}
        onConfirm={() => void del()}
        onCancel={() => setAsking(null)}
      />
    </Panel>
  );
}
