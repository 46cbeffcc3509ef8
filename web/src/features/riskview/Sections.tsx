// The portfolio risk view on the risk page: BTC shock scenarios over today's
// open exposures, the crash replay and the compact card of the right pane.
import { useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { errorText, riskviewErrorText } from "../../bridge/errors";
import { DASH, formatClockTime, formatNumber, formatPrice, formatSignedUsdt, formatUsdt, toneOf, withPercent } from "../../lib/format";
import { Button } from "../../ui/Button";
import { Chip, LiveChip, type ChipTone } from "../../ui/Chip";
import { DataTable, type Column } from "../../ui/controls/DataTable";
import { EmptyState, SectionHeader, TextField } from "../../ui/controls/basic";
import { Segmented } from "../../ui/controls/Segmented";
import { formatPlainNumber, parseLocaleNumber } from "../../ui/form/numbers";
import { readingHint } from "../../ui/form/ReadingLine";
import { FactsList, Panel, type FactRow } from "../../ui/Panel";
import { Tooltip } from "../../ui/Tooltip";
import type { RiskSettingsStore } from "../../data/risk/store";
import type { RiskState } from "../../data/risk/types";
import * as api from "../../data/riskview/api";
import {
  betaText,
  bookShown,
  booksPresent,
  checkChip,
  dominantText,
  exitText,
  moveText,
  scenarioAt,
  signedPctText,
  sourceText,
  topCoinText,
  type BookId,
} from "./figures";
import type { RiskViewStore } from "../../data/riskview/store";
import type { Exposure, ReplayReport, ReplayWindow, RiskBook, RiskCheck, Scenario, TopLoss } from "../../data/riskview/types";

/** How the page frames a section: its anchor, title and header side. */
export type SectionFrame = (p: { title: string; aside?: ReactNode; children: ReactNode }) => ReactNode;

const num = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export const betaErrorText = (raw: string | null | undefined) => (raw ? riskviewErrorText(raw) : "");

function CheckChips({ checks }: { checks: RiskCheck[] }) {
  const { t } = useTranslation();
  if (!checks.length) return null;
  return (
    <div className="oe-riskview__checks" role="group" aria-label={t("riskview.checks")}>
      {checks.map((c) => {
        const chip = checkChip(c);
        return (
          <Chip key={c.key} tone={chip.tone as ChipTone} title={chip.title}>
            {chip.text}
          </Chip>
        );
      })}
    </div>
  );
}

function concentrationRows(book: RiskBook, t: (k: string) => string): FactRow[] {
  const c = book.concentration;
  return [
    { label: t("riskview.sameDirection"), value: dominantText(c) },
    { label: t("riskview.topCoin"), value: topCoinText(c) },
    { label: t("riskview.avgBeta"), value: betaText(c?.avgBeta) },
  ];
}

function BookSwitch({ present, value, onChange }: { present: BookId[]; value: BookId; onChange: (b: BookId) => void }) {
  const { t } = useTranslation();
  if (present.length < 2) return null;
  return <Segmented<BookId> label={t("riskview.bookLabel")} value={value} onChange={onChange} options={present.map((b) => ({ value: b, label: t(`riskview.book.${b}`) }))} />;
}

function TopTable({ rows, label, withBasis }: { rows: TopLoss[]; label: string; withBasis?: boolean }) {
  const { t } = useTranslation();
  const cols: Column<TopLoss>[] = [
    {
      id: "symbol",
      header: t("riskview.col.symbol"),
      cell: (r) => (
        <span className="oe-cellchips">
          {r.symbol}
          {withBasis && r.basis === "beta" ? <Chip tone="warn">{t("riskview.replay.estimated")}</Chip> : null}
        </span>
      ),
    },
    { id: "bot", header: t("riskview.col.bot"), priority: 2, cell: (r) => sourceText(r.source, r.label) },
    { id: "pnl", header: t("riskview.col.result"), numeric: true, keep: true, cell: (r) => formatSignedUsdt(r.pnl), tone: (r) => toneOf(r.pnl) },
    { id: "exit", header: t("riskview.col.exit"), priority: 2, cell: (r) => exitText(r.exit) },
  ];
  if (!rows.length) return <p className="oe-muted">{t("riskview.noLosses")}</p>;
  return <DataTable label={label} columns={cols} rows={rows} rowKey={(r) => r.id} compact />;
}

export function ThresholdsForm({ risk, onSaved }: { risk: RiskSettingsStore; onSaved: () => void }) {
  const { t } = useTranslation();
  const stored = risk.state?.viewThresholds;
  const [texts, setTexts] = useState<Record<string, string>>({});
  const [saved, setSaved] = useState(false);
  const key = stored ? `${stored.sameDirectionPct}|${stored.singleCoinPct}|${stored.stress20Pct}` : "";
  useEffect(() => {
    if (stored)
      setTexts({ sameDirectionPct: formatPlainNumber(stored.sameDirectionPct), singleCoinPct: formatPlainNumber(stored.singleCoinPct), stress20Pct: formatPlainNumber(stored.stress20Pct) });
  }, [key]);
  if (!stored) return null;
  const fields: { id: keyof RiskState["viewThresholds"]; min: number }[] = [
    { id: "sameDirectionPct", min: 50 },
    { id: "singleCoinPct", min: 10 },
    { id: "stress20Pct", min: 1 },
  ];
  const valueOf = (id: keyof RiskState["viewThresholds"]) => {
    const v = parseLocaleNumber(texts[id] ?? "");
    return v !== null && v >= 0 ? v : null;
  };
  const changed = fields.some((f) => {
    const v = valueOf(f.id);
    return v !== null && v !== stored[f.id];
  });
  const save = async () => {
    const next = {
      sameDirectionPct: valueOf("sameDirectionPct") ?? stored.sameDirectionPct,
      singleCoinPct: valueOf("singleCoinPct") ?? stored.singleCoinPct,
      stress20Pct: valueOf("stress20Pct") ?? stored.stress20Pct,
    };
    const ok = await risk.setViewThresholds(next);
    if (ok) {
      setSaved(true);
      onSaved();
    }
  };
  return (
    <SectionHeader level={3} title={t("riskview.thresholds.title")}>
      <div className="oe-riskview__thresholds">
        {fields.map((f) => (
          <TextField
            key={f.id}
            label={t(`riskview.thresholds.${f.id}`)}
            inputMode="decimal"
            value={texts[f.id] ?? ""}
            hint={readingHint(texts[f.id] ?? "", t)}
            onChange={(e) => {
              const v = e.target.value;
              setTexts((x) => ({ ...x, [f.id]: v }));
              setSaved(false);
            }}
          />
        ))}
      </div>
      <div className="oe-riskview__save">
        <Button size="sm" disabled={!changed || risk.busy} onClick={() => void save()}>
          {t("riskview.thresholds.save")}
        </Button>
        {saved ? <span className="oe-muted" role="status">{t("riskview.thresholds.saved")}</span> : null}
        {risk.error ? (
          <span className="oe-note" data-tone="error" role="alert">
            {risk.error}
          </span>
        ) : null}
      </div>
      <p className="oe-note">{t("riskview.thresholds.hint")}</p>
    </SectionHeader>
  );
}

export function PortfolioStressHeader({ view }: { view: RiskViewStore }) {
  const { t } = useTranslation();
  const s = view.snapshot;
  return (
    <span className="oe-riskview__head">
      {s?.sample ? <Chip tone="accent">{t("riskview.sample")}</Chip> : null}
      {s ? <span className="oe-muted">{t("riskview.computedAt", { time: formatClockTime(s.computedAt) })}</span> : null}
      <Button size="xs" variant="secondary" disabled={view.loading} aria-busy={view.loading || undefined} onClick={() => void view.refresh()}>
        {t("riskview.refresh")}
      </Button>
    </span>
  );
}

export function PortfolioStress({ view, risk, Section }: { view: RiskViewStore; risk: RiskSettingsStore; Section: SectionFrame }) {
  const { t } = useTranslation();
  const s = view.snapshot;
  const [chosen, setChosen] = useState<BookId>("paper");
  const [move, setMove] = useState(-20);
  const title = t("safety.section.portfolio");
  const aside = <PortfolioStressHeader view={view} />;
  const form = <ThresholdsForm risk={risk} onSaved={() => void view.refresh()} />;
  if (!s) {
    return (
      <Section title={title} aside={aside}>
        <p className="oe-note" role="status" data-tone={view.error ? "error" : undefined}>
          {view.error ? `${t("riskview.failed")} ${view.error}` : view.loading ? t("riskview.loading") : t("workspace.loading")}
        </p>
        {form}
      </Section>
    );
  }
  const present = booksPresent(s);
  if (!present.length)
    return (
      <Section title={title} aside={aside}>
        <EmptyState title={t("riskview.empty")} />
        {form}
      </Section>
    );
  const bookId = bookShown(present, chosen);
  const book = s[bookId];
  const scenarios = book.scenarios ?? [];
  const selected = scenarioAt(book, move);
  const scCols: Column<Scenario>[] = [
    { id: "move", header: t("riskview.col.move"), cell: (x) => moveText(x.btcMovePct) },
    {
      id: "result",
      header: t("riskview.col.result"),
      numeric: true,
      keep: true,
      cell: (x) => (x.book.included === 0 ? DASH : formatSignedUsdt(x.book.pnl)),
      tone: (x) => (x.book.included === 0 ? undefined : toneOf(x.book.pnl)),
    },
    { id: "pct", header: t("riskview.col.pctCapital"), numeric: true, cell: (x) => signedPctText(x.book.pctOfCapital, 1), tone: (x) => (num(x.book.pctOfCapital) ? toneOf(x.book.pctOfCapital) : undefined) },
    {
      id: "btc",
      header: t("riskview.col.btcShare"),
      headerTip: t("riskview.btcShareTip"),
      numeric: true,
      priority: 2,
      cell: (x) => (num(x.book.btcSharePct) ? withPercent(formatNumber(x.book.btcSharePct, { maximumFractionDigits: 0 })) : DASH),
    },
    { id: "excluded", header: t("riskview.col.excluded"), numeric: true, priority: 3, cell: (x) => formatNumber(x.book.excluded) },
  ];
  const exposures = s.exposures ?? [];
  const exCols: Column<Exposure>[] = [
    {
      id: "coin",
      header: t("riskview.col.symbol"),
      keep: true,
      cell: (e) => (
        <span className="oe-cellchips">
          {e.direction === "short" ? "▼" : e.direction === "long" ? "▲" : "◆"} {e.symbol}
          {e.live ? <LiveChip /> : null}
        </span>
      ),
    },
    { id: "bot", header: t("riskview.col.bot"), priority: 2, cell: (e) => sourceText(e.source, e.label) },
    { id: "capital", header: t("riskview.col.capital"), numeric: true, cell: (e) => formatUsdt(e.capital) },
    { id: "mark", header: t("riskview.col.mark"), numeric: true, priority: 3, cell: (e) => (num(e.mark) ? formatPrice(e.mark) : t("riskview.noPrice")) },
    { id: "stop", header: t("safety.open.stop"), numeric: true, priority: 2, cell: (e) => formatPrice(e.stop) },
    { id: "liq", header: t("riskview.col.liq"), numeric: true, priority: 3, cell: (e) => formatPrice(e.liq) },
    {
      id: "beta",
      header: t("riskview.col.beta"),
      numeric: true,
      keep: true,
      cell: (e) =>
        e.beta ? (
          e.beta.clamped ? (
            <Tooltip content={t("riskview.betaClamped", { raw: formatNumber(e.beta.raw, { maximumFractionDigits: 2 }) })} focusable>
              <span className="oe-hint">{betaText(e.beta.beta)}*</span>
            </Tooltip>
          ) : (
            betaText(e.beta.beta)
          )
        ) : (
          <Tooltip content={betaErrorText(e.betaError) || t("riskview.level.unavailable")} focusable>
            <span className="oe-muted">{t("riskview.level.unavailable")}</span>
          </Tooltip>
        ),
    },
    { id: "r2", header: t("riskview.col.r2"), headerTip: t("riskview.btcShareTip"), numeric: true, priority: 3, cell: (e) => betaText(e.beta?.r2) },
  ];
  return (
    <Section title={title} aside={aside}>
      {present.length > 1 ? (
        <BookSwitch present={present} value={bookId} onChange={setChosen} />
      ) : (
        <p className="oe-riskview__book">
          {t(`riskview.book.${bookId}`)} · {t("riskview.capital")}: {formatUsdt(book.capital)}
        </p>
      )}
      <SectionHeader level={3} title={t("riskview.scenarios")}>
        <DataTable
          label={t("riskview.scenarios")}
          columns={scCols}
          rows={scenarios}
          rowKey={(x) => String(x.btcMovePct)}
          isSelected={(x) => x.btcMovePct === move}
          onRowActivate={(x) => setMove(x.btcMovePct)}
          compact
        />
      </SectionHeader>
      {selected && selected.book.excluded > 0 ? (
        <div className="oe-banner" data-tone="warn">
          {t("riskview.excludedNote", { count: selected.book.excluded })}
        </div>
      ) : null}
      {num(s.unpriced) && s.unpriced > 0 ? <p className="oe-note">{t("riskview.unpricedNote", { count: s.unpriced })}</p> : null}
      <div className="oe-riskview__pair">
        <SectionHeader level={3} title={t("riskview.topFor", { move: moveText(move) })}>
          <TopTable rows={selected?.book.top ?? []} label={t("riskview.topFor", { move: moveText(move) })} />
        </SectionHeader>
        <SectionHeader level={3} title={t("riskview.concentration")}>
          <FactsList rows={concentrationRows(book, t)} />
          <CheckChips checks={book.checks ?? []} />
        </SectionHeader>
      </div>
      <SectionHeader level={3} title={t("riskview.exposures")} count={exposures.length}>
        <DataTable label={t("riskview.exposures")} columns={exCols} rows={exposures} rowKey={(e) => e.id} compact />
      </SectionHeader>
      <p className="oe-note">{t("riskview.method", { count: s.betaDays ?? 30 })}</p>
      {form}
    </Section>
  );
}

const hasBook = (w: ReplayWindow, b: BookId) => !!w[b];

export function CrashReplay({ view, Section }: { view: RiskViewStore; Section: SectionFrame }) {
  const { t } = useTranslation();
  const [result, setResult] = useState<ReplayReport | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [picked, setPicked] = useState<string | null>(null);
  const [chosen, setChosen] = useState<BookId>("paper");
  const present = booksPresent(view.snapshot);
  const bookId = bookShown(present, chosen);

  const run = async () => {
    setRunning(true);
    setError(null);
    try {
      const r = await api.riskviewReplay();
      setResult(r);
    } catch (err) {
      setError(errorText(err, t("riskview.failed")));
    } finally {
      setRunning(false);
    }
  };

  const windowName = (id: string) => t(`riskview.replay.window.${id}`, { defaultValue: id });
  const cols: Column<ReplayWindow>[] = [
    { id: "window", header: t("riskview.replay.col.window"), cell: (w) => windowName(w.id) },
    { id: "move", header: t("riskview.replay.col.btcMove"), numeric: true, priority: 2, cell: (w) => signedPctText(w.btcMovePct, 1), tone: (w) => (num(w.btcMovePct) ? toneOf(w.btcMovePct) : undefined) },
    { id: "low", header: t("riskview.replay.col.btcLow"), numeric: true, priority: 3, cell: (w) => signedPctText(w.btcLowPct, 1), tone: (w) => (num(w.btcLowPct) ? toneOf(w.btcLowPct) : undefined) },
    {
      id: "result",
      header: t("riskview.col.result"),
      numeric: true,
      keep: true,
      cell: (w) => {
        if (w.status !== "ok")
          return (
            <Tooltip content={w.error ? riskviewErrorText(w.error) : t("riskview.replay.unavailable")} focusable>
              <span className="oe-muted">{t("riskview.replay.unavailable")}</span>
            </Tooltip>
          );
        const b = w[bookId];
        return b && b.included > 0 ? formatSignedUsdt(b.pnl) : DASH;
      },
      tone: (w) => {
        const b = w.status === "ok" ? w[bookId] : null;
        return b && b.included > 0 ? toneOf(b.pnl) : undefined;
      },
    },
    { id: "pct", header: t("riskview.col.pctCapital"), numeric: true, cell: (w) => signedPctText(w[bookId]?.pctOfCapital, 1) },
    {
      id: "estimated",
      header: t("riskview.replay.col.estimated"),
      numeric: true,
      priority: 2,
      cell: (w) => {
        const b = w[bookId];
        if (!b) return DASH;
        return b.excluded > 0 ? `${formatNumber(b.estimated)} · ${t("riskview.col.excluded")}: ${formatNumber(b.excluded)}` : formatNumber(b.estimated);
      },
    },
  ];
  const sel = result?.windows.find((w) => w.id === picked && w.status === "ok") ?? null;
  const aside = (
    <span className="oe-riskview__head">
      {result?.sample ? <Chip tone="accent">{t("riskview.sample")}</Chip> : null}
      <Button size="xs" variant="secondary" disabled={running} onClick={() => void run()}>
        {running ? t("riskview.replay.running") : t("riskview.replay.run")}
      </Button>
    </span>
  );
  return (
    <Section title={t("safety.section.replay")} aside={aside}>
      {error ? (
        <p className="oe-note" data-tone="error" role="alert">
          {error}
        </p>
      ) : null}
      {!result ? (
        <p className="oe-muted">{t("riskview.replay.notRun")}</p>
      ) : (
        <>
          <BookSwitch present={present} value={bookId} onChange={setChosen} />
          <DataTable
            label={t("safety.section.replay")}
            columns={cols}
            rows={result.windows}
            rowKey={(w) => w.id}
            isSelected={(w) => w.id === picked}
            onRowActivate={(w) => setPicked((p) => (p === w.id ? null : w.id))}
            compact
          />
          {sel ? (
            <SectionHeader level={3} title={t("riskview.replay.topFor", { window: windowName(sel.id) })}>
              {hasBook(sel, bookId) ? (
                <TopTable rows={sel[bookId]!.top} label={t("riskview.replay.topFor", { window: windowName(sel.id) })} withBasis />
              ) : (
                <p className="oe-muted">{t("riskview.replay.noBook")}</p>
              )}
            </SectionHeader>
          ) : null}
        </>
      )}
      <p className="oe-note">{t("riskview.replay.method", { coverage: 95 })}</p>
    </Section>
  );
}

export function PortfolioCard({ view }: { view: RiskViewStore }) {
  const { t } = useTranslation();
  const s = view.snapshot;
  const title = t("safety.section.portfolio");
  if (!s)
    return (
      <Panel title={title}>
        <p role="status">{view.error ? t("riskview.failed") : t("workspace.loading")}</p>
      </Panel>
    );
  const present = booksPresent(s);
  const main = present.includes("real") ? s.real : s.paper;
  const rows: FactRow[] = present.map((b) => {
    const sc = scenarioAt(s[b], -20);
    const has = sc && sc.book.included > 0;
    return {
      label: t("riskview.card.stress", { book: t(`riskview.book.${b}`) }),
      value: has ? `${formatSignedUsdt(sc.book.pnl)} · ${signedPctText(sc.book.pctOfCapital, 1)}` : DASH,
      tone: has && sc.book.pnl < 0 ? "down" : undefined,
    };
  });
  return (
    <Panel title={title} aside={s.sample ? <Chip tone="accent">{t("riskview.sample")}</Chip> : undefined}>
      {present.length === 0 ? (
        <p className="oe-muted">{t("riskview.empty")}</p>
      ) : (
        <>
          <FactsList rows={[...rows, ...concentrationRows(main, t)]} />
          <CheckChips checks={main.checks ?? []} />
        </>
      )}
    </Panel>
  );
}
