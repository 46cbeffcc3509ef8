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
import * as api from "../strategy/api";
import { useDeskContext } from "../workspace/context";
import { budgetRoom, cleanSymbol, cloneName, defaultName } from "./logic";
import { StrategyForm, type FormActions, type PreviewInfo } from "./StrategyForm";
import { StrategySummaryPanel } from "./SummaryPanel";
import { BudgetCapBlock } from "./BudgetCapBlock";
import { failureText } from "./texts";
import type { FormConfig } from "./types";

type Load = { state: "loading" } | { state: "error"; text: string } | { state: "ready"; config: FormConfig };

export function StrategyNewPage({ kind }: { kind: "dca" | "grid" }) {
  const { t } = useTranslation();
  const { strategy } = useDeskContext();
  const [from] = useQueryParam("from");
  const [symbolParam] = useQueryParam("symbol");
  const [load, setLoad] = useState<Load>({ state: "loading" });
  const [info, setInfo] = useState<PreviewInfo | null>(null);
  const [actions, setActions] = useState<FormActions | null>(null);
  const count = strategy.bots?.filter((b) => b.kind === kind).length ?? null;
  const listPath = `/bots/${kind}`;
  const symbol = cleanSymbol(symbolParam) || "BTCUSDT";

  const listKnown = count !== null || strategy.loadError !== null;
  useEffect(() => {
    if (!listKnown) return;
    let live = true;
    setLoad({ state: "loading" });
    const run = async (): Promise<FormConfig> => {
      if (from) {
        const d = await api.strategyDetail<{ config: FormConfig }>(from);
        if (!d?.config || d.config.params.kind !== kind) throw "botUnknown";
        return { ...d.config, name: cloneName(d.config.name, (n) => t("strategyForm.copyName", { name: n })) };
      }
      const c = await api.strategyDefault<FormConfig>(kind, "binance", symbol);
      return { ...c, name: defaultName(kind, symbol, count ?? 0) };
    };
    run()
      .then((config) => live && setLoad({ state: "ready", config }))
      .catch((err) => {
        if (!live) return;
        const raw = rawErrorText(err, "botUnknown");
        setLoad({ state: "error", text: raw === "botUnknown" ? t("strategyForm.botNotFound") : failureText(t, raw) });
      });
    return () => {
      live = false;
    };
    // The count names the bot once the list is known; a later refresh renames nothing.
  }, [kind, from, symbol, listKnown]);

  // The form starts once the strategy risk is known, or the store failed without one.
  const riskKnown = strategy.risk !== null || (strategy.loadError !== null && strategy.risk === null);
  const title = t(kind === "dca" ? "page.dcaNew" : "page.gridNew");
  const crumbs = [{ label: t("nav.groups.bots") }, { label: t(kind === "dca" ? "nav.dcaBots" : "nav.gridBots"), to: listPath }];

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

  const submit = async (config: FormConfig, start: boolean): Promise<string | null> => {
    let id: string;
    try {
      const view = await api.strategyCreate<{ id: string }>(config);
      id = view.id;
    } catch (err) {
      return failureText(t, rawErrorText(err, "botUnknown"));
    }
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
    return null;
  };

  const loaded = load.state === "ready" ? load.config : null;
  const ready = loaded !== null && riskKnown;
  const room = budgetRoom(strategy.risk as never, null);
  return (
    <PageFrame
      title={title}
      crumbs={crumbs}
      secondary={
        ready && actions ? (
          <>
            <Button size="sm" variant="ghost" onClick={() => navigate(listPath)}>
              {t("strategyForm.cancel")}
            </Button>
            <Button size="sm" variant="secondary" disabled={!actions.canSubmit} onClick={() => actions.submit(false)}>
              {t("strategyForm.create")}
            </Button>
          </>
        ) : undefined
      }
      primary={
        ready && actions ? (
          <Button size="sm" variant="primary" disabled={!actions.canStart} onClick={() => actions.submit(true)}>
            {t("strategyForm.createStart")}
          </Button>
        ) : undefined
      }
      right={info ? <StrategySummaryPanel preview={info.preview} error={info.error} config={info.config} available={room ? info.available : null} minBudget={info.minBudget} /> : undefined}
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
            <BudgetCapBlock risk={strategy.risk as Record<string, unknown>} bots={strategy.bots ?? []} budget={info.config.budget} paperMin={info.minBudget} floor={info.floor} config={info.config} />
          ) : null}
          <Panel title={t("strategyForm.mode.title")} aside={<PaperChip />}>
            <p className="oe-sform__line">{t("strategyForm.mode.paper")}</p>
          </Panel>
          <StrategyForm
            key={`${kind}|${from ?? ""}|${symbol}`}
            kind={kind}
            initial={loaded}
            onSubmit={submit}
            onCancel={() => navigate(listPath)}
            onPreview={setInfo}
            onActions={setActions}
            pageButtons
          />
        </>
      )}
    </PageFrame>
  );
}
