// "/bots/dca/new" and "/bots/grid/new": a new bot from the defaults for a pair,
// or a copy of another bot ("from"), created stopped or started on paper.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { rawErrorText } from "../../bridge/errors";
import { useQueryParam } from "../../router/hooks";
import { navigate } from "../../router/router";
import { Button } from "../../ui/Button";
import { EmptyState } from "../../ui/controls/basic";
import { PageFrame } from "../../ui/PageFrame";
import { Panel } from "../../ui/Panel";
import { PaperChip } from "../../ui/Chip";
import * as api from "../../data/strategy/api";
import { useDeskContext } from "../../data/workspace/context";
import {
  budgetRoom,
  cleanSymbol,
  cloneName,
  defaultName,
  firstFittingPair,
  GRID_OPENING_PAIRS,
  StrategyForm,
  type FormActions,
  type PreviewInfo,
  StrategySummaryPanel,
  BudgetCapBlock,
  CrashReplayLine,
  CrashReplayPanel,
  stopPlanLines,
  money2,
  failureText,
  type FormConfig,
} from "../strategyform";
import { freeRoom, keepsPreset, presetToConfig, type PresetView, PresetFormHeader, usePresetsLive } from "../presets";
import * as exchangeApi from "../../data/exchange/api";
import { formatPrice } from "../../lib/format";
import { exchangeName } from "../../data/exchange/store";
import { LiveModeSwitch, LiveTermsDialog, hasStop, isVenueOpen, liveBlockers, tradeKeyVenues, type LiveTerms, type TradeMode } from "../live";
import { LiveChip } from "../../ui/Chip";
import { useRef } from "react";

type Load =
  | { state: "loading" }
  | { state: "error"; text: string }
  | { state: "ready"; config: FormConfig; preset: PresetView | null; presets: PresetView[] | null; autoNamed?: number };

export function StrategyNewPage({ kind }: { kind: "dca" | "grid" }) {
  const { t } = useTranslation();
  const { strategy } = useDeskContext();
  const [from] = useQueryParam("from");
  const [presetParam] = useQueryParam("preset");
  const { live: ghost } = usePresetsLive();
  const [symbolParam] = useQueryParam("symbol");
  const [load, setLoad] = useState<Load>({ state: "loading" });
  const [info, setInfo] = useState<PreviewInfo | null>(null);
  const [actions, setActions] = useState<FormActions | null>(null);
  const [mode, setMode] = useState<TradeMode>("paper");
  const [terms, setTerms] = useState<{ terms: LiveTerms; config: FormConfig; start: boolean } | null>(null);
  const [liveBusy, setLiveBusy] = useState(false);
  const answer = useRef<((err: string | null) => void) | null>(null);
  const ctx = useDeskContext();
  const count = strategy.bots?.filter((b) => b.kind === kind).length ?? null;
  const listPath = `/bots/${kind}`;
  const symbol = cleanSymbol(symbolParam) || "BTCUSDT";

  const listKnown = count !== null || strategy.loadError !== null;
  // The form starts once the strategy risk is known, or the store failed without one.
  const riskKnown = strategy.risk !== null || (strategy.loadError !== null && strategy.risk === null);
  // A plain new grid looks for a pair its fewest orders fit, so it needs the room first.
  const plainGrid = kind === "grid" && !from && !presetParam && !symbolParam;
  const strategyRef = useRef(strategy);
  strategyRef.current = strategy;
  useEffect(() => {
    if (!listKnown || (plainGrid && !riskKnown)) return;
    let live = true;
    setLoad({ state: "loading" });
    const run = async (): Promise<{ config: FormConfig; preset: PresetView | null; presets: PresetView[] | null; autoNamed?: number }> => {
      let presets: PresetView[] | null = null;
      try {
        const list = await api.strategyPresets();
        presets = Array.isArray(list) ? list : [];
      } catch (err) {
        if (presetParam) throw err;
      }
      if (presetParam) {
        const p = presets?.find((x) => x.id === presetParam);
        if (!p) throw { text: t("strategy.preset.notFound", { id: presetParam }) };
        try {
          return { config: presetToConfig(p, kind, symbolParam ? symbol : null, t), preset: p, presets };
        } catch (text) {
          throw { text: String(text) };
        }
      }
      if (from) {
        const d = await api.strategyDetail(from);
        if (!d?.config || d.config.params.kind !== kind) throw "botUnknown";
        const preset = d.config.presetId ? (presets?.find((x) => x.id === d.config.presetId) ?? null) : null;
        return { config: { ...d.config, name: cloneName(d.config.name, (n) => t("strategyForm.copyName", { name: n })) }, preset, presets };
      }
      const c = await api.strategyDefault(kind, "binance", symbol);
      let pair = symbol;
      if (plainGrid) {
        const listed = await exchangeApi.exchangeSymbols("binance", true).catch(() => null);
        const floorOf = (x: FormConfig) => api.strategyBudgetFloor(x);
        pair = (await firstFittingPair(c, GRID_OPENING_PAIRS, freeRoom(strategyRef.current), Array.isArray(listed) ? listed : null, floorOf)) ?? symbol;
      }
      return { config: { ...c, symbol: pair, name: defaultName(kind, pair, count ?? 0) }, preset: null, presets, autoNamed: count ?? 0 };
    };
    run()
      .then((r) => live && setLoad({ state: "ready", ...r }))
      .catch((err) => {
        if (!live) return;
        if (err && typeof err === "object" && "text" in err) return setLoad({ state: "error", text: String((err as { text: string }).text) });
        const raw = rawErrorText(err, "botUnknown");
        setLoad({ state: "error", text: raw === "botUnknown" ? t("strategyForm.botNotFound") : failureText(t, raw) });
      });
    return () => {
      live = false;
    };
    // The count names the bot once the list is known; a later refresh renames nothing.
  }, [kind, from, symbol, presetParam, listKnown, plainGrid && riskKnown]);
  const title = t(kind === "dca" ? "page.dcaNew" : "page.gridNew");
  const crumbs = [{ label: t("nav.groups.bots") }, { label: t(kind === "dca" ? "nav.dcaBots" : "nav.gridBots"), to: listPath }];

  // Live needs: futures on Binance, a trade key on an open venue, a stop.
  const cfgNow = info?.config ?? (load.state === "ready" ? load.config : null);
  const keyVenues = tradeKeyVenues(ctx.vault.credentials);
  const venue = keyVenues.find((v) => isVenueOpen(ctx.desk.status, v)) ?? keyVenues[0] ?? "binance";
  const futures = !!cfgNow && cfgNow.market === "futures" && cfgNow.exchangeId === "binance";
  const stopSet = !!cfgNow && hasStop(cfgNow, cfgNow.params.kind);
  const blockers = cfgNow
    ? liveBlockers({
        futures,
        keyOk: keyVenues.includes(venue),
        venueOk: isVenueOpen(ctx.desk.status, venue),
        venueName: exchangeName(ctx.catalog.exchanges, venue),
        tradingBlocked: !!ctx.desk.status.tradingBlocked,
        extra: stopSet ? [] : [t("strategyPages.live.needsStop")],
      })
    : [t("workspace.loading")];
  const blockedKey = blockers.join("|");
  useEffect(() => {
    if (blockers.length > 0 && mode === "live") setMode("paper");
  }, [blockedKey]);
  const floorState = info?.floor;
  const floor = floorState?.status === "ready" ? floorState.floor : null;
  const sym = cfgNow?.symbol ?? "";
  const liveNeeds: { text: string; ok: boolean | null }[] = cfgNow
    ? [
        { text: t("strategyPages.live.futures"), ok: futures },
        { text: t("strategyPages.live.stop") + (info?.preview?.stopPlan ? ` · ${stopPlanLines(t, info.preview.stopPlan, cfgNow.params.kind, cfgNow.side)[0]?.text ?? ""}` : ""), ok: stopSet },
        !floorState || floorState.status === "loading"
          ? { text: t("strategyForm.budget.reading", { symbol: sym }), ok: null }
          : floorState.status === "failed" || floor?.symbolRules === "unavailable"
            ? { text: t("strategyForm.budget.liveUnknown", { symbol: sym }), ok: null }
            : typeof floor?.liveMinBudget === "number" && typeof floor?.symbolMinOrder === "number"
              ? {
                  text: t("strategyPages.live.budget", { min: money2(floor.liveMinBudget), symbol: sym, order: money2(floor.symbolMinOrder), price: typeof floor.symbolMinPrice === "number" ? formatPrice(floor.symbolMinPrice) : "?" }),
                  ok: cfgNow.budget + 0.005 >= floor.liveMinBudget,
                }
              : { text: t("strategyPages.live.budgetOk"), ok: true },
      ]
    : [];

  if (load.state === "error")
    return (
      <PageFrame title={title} crumbs={crumbs} single>
        <EmptyState
          tone="error"
          title={load.text}
          actions={
            <Button size="sm" onClick={() => navigate(listPath)}>
              {t(kind === "dca" ? "nav.dcaBots" : "nav.gridBots")}
            </Button>
          }
        />
      </PageFrame>
    );

  // After the create: the start on paper, the store refreshed, the bot's page.
  const landOn = async (id: string, start: boolean) => {
    let startError: string | null = null;
    if (start) {
      try {
        await api.strategyStart(id);
      } catch (err) {
        startError = failureText(t, rawErrorText(err, "botUnknown"));
      }
    }
    await strategy.refresh();
    navigate(`/bots/${id}${startError ? `?err=${encodeURIComponent(startError)}` : ""}`);
  };

  const submit = async (config: FormConfig, start: boolean): Promise<string | null> => {
    if (mode === "live") {
      try {
        const tm = await api.strategyLiveTerms(config, venue);
        // The form waits for the dialog: a confirm or a failure answers it, a cancel answers nothing.
        return await new Promise<string | null>((resolve) => {
          answer.current = resolve;
          setTerms({ terms: tm, config, start });
        });
      } catch (err) {
        return failureText(t, rawErrorText(err, "liveExchangeCheckFailed"));
      }
    }
    let id: string;
    try {
      const view = await api.strategyCreate(config);
      id = view.id;
    } catch (err) {
      return failureText(t, rawErrorText(err, "botUnknown"));
    }
    await landOn(id, start);
    return null;
  };

  const confirmLive = async (word: string) => {
    const d = terms;
    if (!d) return;
    setLiveBusy(true);
    let id: string | null = null;
    let error: string | null = null;
    try {
      const view = await api.strategyCreateLive(d.config, word, venue, d.terms.marginAtRiskUsdt);
      id = view.id;
    } catch (err) {
      error = failureText(t, rawErrorText(err, "liveExchangeCheckFailed"));
    }
    setLiveBusy(false);
    setTerms(null);
    const reply = answer.current;
    answer.current = null;
    if (id) await landOn(id, d.start);
    reply?.(error);
  };
  const cancelLive = () => {
    setTerms(null);
    // Nothing is created: the form stays as it was, without an error.
    answer.current?.(null);
    answer.current = null;
  };

  const loaded = load.state === "ready" ? load.config : null;
  const preset = load.state === "ready" ? load.preset : null;
  const presets = load.state === "ready" ? load.presets : null;
  const autoNamed = load.state === "ready" ? load.autoNamed : undefined;
  const ready = loaded !== null && riskKnown;
  const room = budgetRoom(strategy.risk as never, null);
  return (
    <PageFrame
      title={title}
      crumbs={crumbs}
      secondary={
        ready && actions ? (
          <Button size="sm" variant="ghost" onClick={() => navigate(listPath)}>
            {t("strategyForm.cancel")}
          </Button>
        ) : undefined
      }
      save={
        ready && actions ? (
          <Button size="sm" variant="secondary" disabled={!actions.canSubmit} onClick={() => actions.submit(false)}>
            {t("strategyForm.create")}
          </Button>
        ) : undefined
      }
      primary={
        ready && actions ? (
          <Button size="sm" variant={mode === "live" ? "danger" : "primary"} disabled={!actions.canStart} onClick={() => actions.submit(true)}>
            {t("strategyForm.createStart")}
          </Button>
        ) : undefined
      }
      right={
        info ? (
          <>
            <StrategySummaryPanel preview={info.preview} error={info.error} config={info.config} available={room ? info.available : null} minBudget={info.minBudget} />
            <CrashReplayPanel cfg={info.preview && !info.preview.error ? info.config : null} onUseBudget={actions ? (v) => actions.setBudget(v) : undefined} />
          </>
        ) : undefined
      }
    >
      {!ready || !loaded ? (
        <p role="status">{t("workspace.loading")}</p>
      ) : (
        <>
          {actions?.startBlocked ? (
            <div className="oe-banner" data-tone="warn" role="status">
              {t("strategyForm.startOff", { reason: actions.startBlocked })}
            </div>
          ) : null}
          {info && strategy.risk ? (
            <BudgetCapBlock risk={strategy.risk} bots={strategy.bots ?? []} budget={info.config.budget} paperMin={info.minBudget} floor={info.floor} config={info.config} />
          ) : null}
          <Panel title={t("strategyForm.mode.title")} tone={mode === "live" ? "live" : "default"} aside={mode === "live" ? <LiveChip /> : <PaperChip />}>
            <LiveModeSwitch value={mode} onChange={setMode} blockers={blockers} note={t("strategyPages.live.note")} />
            {mode === "paper" ? <p className="oe-sform__line">{t("strategyForm.mode.paper")}</p> : null}
            {mode === "live" ? (
              <>
                <h3 className="oe-panel__subtitle">{t("strategyPages.live.needs")}</h3>
                <ul className="oe-linklist">
                  {liveNeeds.map((n, i) => (
                    <li key={i}>
                      {n.ok === true ? "✓ " : n.ok === false ? "✗ " : "? "}
                      {n.text}
                    </li>
                  ))}
                  <CrashReplayLine cfg={info?.preview && !info.preview.error ? info.config : null} />
                </ul>
              </>
            ) : null}
          </Panel>
          <StrategyForm
            key={`${kind}|${from ?? ""}|${symbol}|${presetParam ?? ""}`}
            header={(c) => <PresetFormHeader config={c} kind={kind} preset={preset} presets={presets} ghost={ghost} isNew />}
            presetIdFor={preset ? (c) => (keepsPreset(c, preset) ? preset.id : null) : undefined}
            kind={kind}
            initial={loaded}
            autoName={autoNamed !== undefined ? (sym) => defaultName(kind, sym, autoNamed) : undefined}
            onSubmit={submit}
            onCancel={() => navigate(listPath)}
            onPreview={setInfo}
            onActions={setActions}
            pageButtons
          />
          <LiveTermsDialog
            terms={terms?.terms ?? null}
            title={t("strategyPages.live.dialogTitle", { name: terms?.config.name ?? "" })}
            note={t("strategyPages.live.dialogNote", { symbol: terms?.config.symbol ?? "" })}
            confirmLabel={t(terms?.start ? "strategyPages.live.confirmStart" : "strategyPages.live.confirm")}
            busy={liveBusy}
            onConfirm={(w) => void confirmLive(w)}
            onCancel={cancelLive}
          />
        </>
      )}
    </PageFrame>
  );
}
