// The table of strategy bots shared by "/bots", "/bots/dca" and "/bots/grid":
// P&L as paper figures or, for a live bot, the real ones, and the loss tail.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { DASH, formatNumber, formatSigned, formatSignedPercent, toneOf } from "../../lib/format";
import { Link } from "../../router/hooks";
import { LiveChip, PaperChip, StatusPill } from "../../ui/Chip";
import { DataTable, type Column } from "../../ui/controls/DataTable";
import { ControlMessageLine } from "../bots/ControlBar";
import { controlMessage, useControlVersion } from "../bots/control";
import { liveStrategyIds } from "../bots/list";
import { botPath, strategyBotPnl } from "../bots/rows";
import { StrategyControlBar } from "../live/StrategyControlBar";
import type { StrategyControls } from "../live/strategy";
import { useDeskContext } from "../workspace/context";
import * as api from "../strategy/api";
import { cycleLine, latestClosedCycle, type Lookup } from "../strategy/cycles";
import type { LiveView, StrategyBotView } from "../strategy/types";
import type { BotTailView } from "../../bridge/records.gen";

export type BotTail = BotTailView;

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

/**
 * "None" at 0, "{{d}} d {{h}} h" from one day, else "{{h}} h" with at least 1
 * hour. The whole duration is rounded to the hour first, so 5 d 23.6 h reads
 * 6 d 0 h, never 5 d 24 h.
 */
export function durationText(t: Lookup, ms: number | null | undefined, keys = "strategyPages.duration"): string {
  if (typeof ms !== "number" || !Number.isFinite(ms)) return DASH;
  if (ms <= 0) return t(`${keys}.none`);
  const hours = Math.max(1, Math.round(ms / 3_600_000));
  if (hours >= 24) return t(`${keys}.days`, { d: Math.floor(hours / 24), h: hours % 24 });
  return t(`${keys}.hours`, { h: hours });
}

/** Total (closed + open) of a paper bot: equity − budget, and its share of the budget. */
export function paperTotal(b: Pick<StrategyBotView, "equity" | "budget">): { quote: number | null; pct: number | null } {
  const equity = num(b.equity);
  const budget = num(b.budget);
  if (equity === null || budget === null) return { quote: null, pct: null };
  return { quote: equity - budget, pct: budget > 0 ? ((equity - budget) / budget) * 100 : null };
}

export function tailText(t: Lookup, tail: BotTail | undefined, open: boolean, now: number): string {
  if (!tail) return DASH;
  const parts = [
    t("strategyPages.table.worst", { value: formatSignedPercent(num(tail.worstAdversePct)) }),
    t("strategyPages.table.liquidations", { n: num(tail.liquidations) ?? 0 }),
    t("strategyPages.table.longest", { value: durationText(t, num(tail.longestCycleMs)) }),
  ];
  const since = num(tail.openSince);
  if (open && since !== null) parts.push(t("strategyPages.table.open", { value: durationText(t, now - since) }));
  return parts.join(" · ");
}

/** The tails of the shown bots, asked again when the set of bots, their cycle counts or open cycles change. */
export function useTails(bots: readonly StrategyBotView[]): Map<string, BotTail> {
  const [tails, setTails] = useState<Map<string, BotTail>>(new Map());
  const key = bots.map((b) => `${b.id}:${num(b.cyclesDone) ?? 0}:${b.openCycle ? 1 : 0}`).join(",");
  useEffect(() => {
    let live = true;
    if (bots.length === 0) return;
    api
      .strategyTails()
      .then((list) => live && setTails(new Map((Array.isArray(list) ? list : []).map((x) => [x.botId, x]))))
      .catch(() => live && setTails(new Map()));
    return () => {
      live = false;
    };
  }, [key]);
  return tails;
}

export interface StrategyBotsTableProps {
  rows: StrategyBotView[];
  controls: StrategyControls;
  showType: boolean;
  liveViews: readonly LiveView[] | null;
}

export function StrategyBotsTable({ rows, controls, showType, liveViews }: StrategyBotsTableProps) {
  const { t } = useTranslation();
  const { strategy } = useDeskContext();
  useControlVersion();
  const views = useMemo(() => new Map((liveViews ?? []).map((v) => [v.botId, v])), [liveViews]);
  const liveIds = useMemo(() => liveStrategyIds(liveViews), [liveViews]);
  const tails = useTails(rows);
  const now = Date.now();
  const real = ` ${t("strategyPages.table.real")}`;
  const isLive = (b: StrategyBotView) => liveIds.has(b.id);
  const livePnl = (b: StrategyBotView) => strategyBotPnl(b, views.get(b.id));
  const signed = (v: number | null) => formatSigned(v);

  const total = (b: StrategyBotView): { text: string; value: number | null } => {
    if (isLive(b)) {
      const p = livePnl(b);
      const v = p.realized === null ? null : p.realized + (p.open > 0 ? (p.openPnl ?? 0) : 0);
      return { text: `${signed(v)}${real}`, value: v };
    }
    const p = paperTotal(b);
    return { text: p.pct === null ? signed(p.quote) : `${signed(p.quote)} (${formatSignedPercent(p.pct)})`, value: p.quote };
  };
  const thisCycle = (b: StrategyBotView): number | null => {
    if (isLive(b)) {
      const p = livePnl(b);
      return p.open > 0 ? p.openPnl : null;
    }
    return b.openCycle ? num(b.openCycle.unrealizedQuote) : null;
  };
  const realized = (b: StrategyBotView): number | null => (isLive(b) ? livePnl(b).realized : num(b.realizedQuote));
  const lastCycle = (b: StrategyBotView) => latestClosedCycle(b.id, views.get(b.id), isLive(b), strategy.pnl?.recent ?? []);

  const cols: Column<StrategyBotView>[] = [
    {
      id: "name",
      header: t("botsList.col.name"),
      keep: true,
      cell: (b) => {
        const v = views.get(b.id);
        return (
          <span className="oe-botname">
            <Link to={botPath(b.id)}>{b.name}</Link> {isLive(b) ? <LiveChip /> : <PaperChip />}
            {v && v.enabled && !v.armed ? <span className="oe-muted"> {t("strategyPages.table.needsLive")}</span> : null}
          </span>
        );
      },
    },
  ];
  if (showType) cols.push({ id: "type", header: t("botsList.col.type"), priority: 2, cell: (b) => t(b.kind === "dca" ? "botsList.type.dca" : "botsList.type.grid") });
  cols.push(
    { id: "symbol", header: t("strategyPages.table.symbol"), keep: true, cell: (b) => b.symbol },
    {
      id: "market",
      header: t("botsList.col.market"),
      priority: 2,
      cell: (b) => {
        const lev = num(b.leverage) ?? 1;
        const parts = [t(b.market === "futures" ? "botsList.market.futures" : "botsList.market.spot"), t(`strategyForm.side.${String(b.side ?? "long")}`)];
        if (lev > 1) parts.push(`${lev}x`);
        return parts.join(" · ");
      },
    },
    {
      id: "state",
      header: t("botsList.col.state"),
      keep: true,
      cell: (b) => {
        const p = controls.pill(b);
        return <StatusPill status={p.status} label={t(p.labelKey)} title={p.tipKey ? t(p.tipKey) : undefined} />;
      },
    },
    { id: "budget", header: t("botsList.col.budget"), numeric: true, priority: 3, cell: (b) => formatNumber(num(b.budget), { maximumFractionDigits: 2 }) },
    {
      id: "total",
      header: t("strategyPages.table.total"),
      headerTip: t("strategyPages.table.totalTip"),
      numeric: true,
      cell: (b) => total(b).text,
      tone: (b) => toneOf(total(b).value),
    },
    {
      id: "cycle",
      header: t("strategy.col.thisCycle"),
      headerTip: t("strategyPages.table.thisCycleTip"),
      numeric: true,
      priority: 2,
      cell: (b) => {
        const v = thisCycle(b);
        return v === null ? DASH : `${signed(v)}${isLive(b) ? real : ""}`;
      },
      tone: (b) => (thisCycle(b) === null ? "muted" : toneOf(thisCycle(b))),
    },
    {
      id: "realized",
      header: t("botsGlance.realized"),
      numeric: true,
      priority: 2,
      cell: (b) => `${signed(realized(b))}${isLive(b) ? real : ""}`,
      tone: (b) => toneOf(realized(b)),
    },
    {
      id: "drawdown",
      header: t("strategyPages.table.drawdown"),
      headerTip: t("strategyPages.table.drawdown"),
      detailLabel: t("strategyPages.table.drawdown"),
      numeric: true,
      priority: 3,
      cell: (b) => `${formatSignedPercent(num(b.drawdownPct))} / ${formatSignedPercent(num(b.maxDrawdownPct))}`,
    },
    {
      id: "cycles",
      header: t("strategyPages.table.cycles"),
      numeric: true,
      priority: 3,
      cell: (b) => {
        const last = lastCycle(b);
        const done = formatNumber(num(b.cyclesDone) ?? 0);
        if (!last) return done;
        const pending = last.real?.kind === "pending";
        const net = last.real?.kind === "known" ? last.real.netUsdt : last.facts.simNet;
        const short = pending ? t("strategyPages.table.lastPending") : t("strategyPages.table.last", { amount: `${signed(net)}${last.real ? real : ""}` });
        return (
          <span title={cycleLine(t, last.facts, last.real)}>
            {done} · {short}
          </span>
        );
      },
    },
    {
      id: "tail",
      header: t("strategyPages.table.tail"),
      headerTip: t("strategyPages.table.tailTip"),
      priority: 3,
      wrap: true,
      cell: (b) => tailText(t, tails.get(b.id), !!b.openCycle, now),
    },
  );

  return (
    <DataTable
      label={t("botsList.section.strategy")}
      columns={cols}
      rows={rows}
      rowKey={(b) => b.id}
      rowNote={(b) => (controlMessage(b.id) ? <ControlMessageLine id={b.id} /> : null)}
      rowTone={(b) => (controlMessage(b.id)?.tone === "error" ? "danger" : undefined)}
      actions={(b) => <StrategyControlBar bot={b} controls={controls} size="xs" pill={false} />}
    />
  );
}
