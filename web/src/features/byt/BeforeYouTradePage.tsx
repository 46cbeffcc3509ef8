// "Before you trade": the briefing the product web service publishes, laid
// out as it comes. No figure is computed here; every coded explanation is
// translated and every missing part says why.
import { createContext, useContext, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { bytOpenLink } from "../../bridge/commands.gen";
import { DASH, formatAge, formatClockTime, formatNumber, formatPercent, formatPrice, formatSignedPercent } from "../../lib/format";
import { navigate } from "../../router/router";
import { Button } from "../../ui/Button";
import { Chip, type ChipTone } from "../../ui/Chip";
import { DataTable, type Column } from "../../ui/controls/DataTable";
import { EmptyState } from "../../ui/controls/basic";
import { motionState } from "../../ui/motion";
import { PageFrame } from "../../ui/PageFrame";
import { FactsList, InfoTip, Panel, type FactRow } from "../../ui/Panel";
import { Tooltip } from "../../ui/Tooltip";
import { useNow } from "../../ui/useNow";
import { barOf, barText, countOf, explanationText, isRec, list, num, reasonCodeText, reasonLine, reasonText, rec, statusChip, str, type Rec } from "./reasons";
import { bytErrorText, useBriefing } from "./store";

const NowContext = createContext(Date.now());
const useClock = () => useContext(NowContext);

const ageOf = (now: number, ms: number | null) => (ms === null ? DASH : formatAge((now - ms) / 1000));
const isoMs = (v: unknown) => {
  const s = str(v);
  const ms = s ? Date.parse(s) : NaN;
  return Number.isFinite(ms) ? ms : null;
};
const clock = (v: unknown, now: number) => {
  const ms = typeof v === "number" ? v : isoMs(v);
  return ms === null ? DASH : formatClockTime(ms, now);
};
const pct2 = (v: unknown) => formatSignedPercent(num(v), 2);
const dec = (v: unknown, digits: number) => (num(v) === null ? DASH : formatNumber(num(v), { maximumFractionDigits: digits }));

const CHIP_TONE: Record<string, ChipTone> = { success: "success", waiting: "accent", neutral: "neutral", warning: "warn" };

/** A leaf's time and age, then its status chip. */
function LeafHead({ leaf }: { leaf: Rec }) {
  const { t } = useTranslation();
  const now = useClock();
  const chip = statusChip(leaf);
  const asOf = isoMs(leaf.as_of);
  return (
    <span className="oe-byt__head">
      {asOf !== null ? (
        <Tooltip content={String(leaf.as_of)}>
          <span className="oe-muted">{t("byt.leafTime", { time: formatClockTime(asOf, now), age: ageOf(now, asOf) })}</span>
        </Tooltip>
      ) : null}
      <Chip tone={CHIP_TONE[chip.tone]} title={chip.status === "withdrawn" ? (reasonText(leaf, now) ?? undefined) : undefined}>
        {chip.label}
      </Chip>
    </span>
  );
}

function ReasonLine({ leaf, muted }: { leaf: Rec; muted?: boolean }) {
  const now = useClock();
  const line = reasonLine(leaf, now);
  return line ? <p className={muted ? "oe-muted oe-byt__reason" : "oe-byt__reason"}>{line}</p> : null;
}

function Sub({ title, leaf, children }: { title: string; leaf?: Rec; children: ReactNode }) {
  return (
    <div className="oe-byt__sub">
      <h3 className="oe-byt__subtitle">
        {title}
        {leaf ? <LeafHead leaf={leaf} /> : null}
      </h3>
      {children}
    </div>
  );
}

/** A link of the briefing, opened by the back end in the system browser. */
function LinkButton({ url, label, hint }: { url: unknown; label: string; hint?: string | null }) {
  const { t } = useTranslation();
  const [failed, setFailed] = useState(false);
  const href = str(url);
  if (!href) return <span>{label}</span>;
  const tip = failed ? t("byt.linkFailed") : (hint ?? href);
  return (
    <Tooltip content={tip}>
      <button type="button" className="oe-linkbtn" onClick={() => bytOpenLink({ url: href }).then(() => setFailed(false), () => setFailed(true))}>
        {label}
      </button>
    </Tooltip>
  );
}

// ---- market -------------------------------------------------------------

function Regime({ r }: { r: Rec }) {
  const { t } = useTranslation();
  const now = useClock();
  if (r.status !== "ok") return <ReasonLine leaf={r} />;
  const kind = r.dominance_kind === "spot_volume_share" ? "spot" : r.dominance_kind === "market_cap" ? "cap" : "other";
  const halt = r.down_day_halt_active;
  const rows: FactRow[] = [
    { label: t("byt.market.price"), value: formatPrice(num(r.price)) },
    { label: t("byt.market.change24h"), value: pct2(r.change_24h_pct) },
    { label: t("byt.market.change1h"), value: pct2(r.change_1h_pct) },
    {
      label: t("byt.market.volatility"),
      value: r.volatility_regime === "high" ? t("byt.market.high") : r.volatility_regime === "low" ? t("byt.market.low") : DASH,
      info: explanationText(r.volatility_rule_code, r.volatility_rule, {}, now) ?? undefined,
    },
    {
      label: t(`byt.market.dominance.${kind}`),
      value: num(r.btc_dominance_pct) === null ? DASH : formatPercent(num(r.btc_dominance_pct), 2),
      info: t("byt.market.dominanceInfo", { source: str(r.dominance_source) ?? DASH }),
    },
    { label: t("byt.market.altRisk"), value: dec(r.alt_long_risk, 2) },
    { label: t("byt.market.downDays"), value: dec(r.down_day_streak, 0) },
    { label: t("byt.market.downHalt"), value: halt === true ? t("byt.market.active") : halt === false ? t("byt.market.notActive") : DASH },
  ];
  return <FactsList rows={rows} />;
}

const CALLS: Record<string, string> = { higher: "byt.chart.higher", lower: "byt.chart.lower", range: "byt.chart.range" };
const ATTEMPTS: Record<string, string> = { error: "failed", timeout: "timedOut", skipped: "skipped", invalid: "invalid" };

function ChartRead({ c }: { c: Rec }) {
  const { t } = useTranslation();
  const now = useClock();
  const withheld =
    c.status !== "ok" ? t("byt.chart.noRead") : !isRec(c.hit_record_24h) || !isRec(c.bar) ? t("byt.chart.missing") : !str(c.call) ? t("byt.chart.noCall") : null;
  if (withheld) return <p className="oe-byt__reason">{reasonText(c, now) ?? withheld}</p>;
  const hr = rec(c.hit_record_24h);
  const conf = str(c.confidence)?.trim().toLowerCase();
  const hv = rec(c.horizon_view);
  const callOf = (v: unknown) => (typeof v === "string" && CALLS[v] ? t(CALLS[v]) : DASH);
  const prices = (v: unknown) => (list(v).length ? list(v).map((p) => formatPrice(num(p))).join(", ") : DASH);
  const use = explanationText(c.use_code, c.use, {}, now);
  const bar = rec(c.bar);
  const barLine = barText(bar);
  const met = barOf(bar).code === "veto_bar_met";
  const model = (str(c.model) ?? DASH).split("/").join("/\u200b");
  const rows: FactRow[] = [
    { label: t("byt.chart.read"), value: callOf(c.call), info: use ?? undefined },
    {
      label: t("byt.chart.confidence"),
      value: c.confidence === undefined || c.confidence === null ? DASH : conf && ["low", "medium", "high"].includes(conf) ? t(`byt.chart.conf.${conf}`) : t("byt.chart.conf.none"),
    },
    { label: t("byt.chart.horizons"), value: [hv.h4, hv.h12, hv.h24].map(callOf).join(" · ") },
    { label: t("byt.chart.priceAtRead"), value: formatPrice(num(c.price_at_read)) },
    { label: t("byt.chart.support"), value: prices(c.support) },
    { label: t("byt.chart.resistance"), value: prices(c.resistance) },
    { label: t("byt.chart.invalidation"), value: formatPrice(num(c.invalidation_level)) },
    { label: t("byt.chart.model"), value: <span className="oe-muted">{`${model} · ${str(c.prompt_version) ?? DASH}`}</span> },
  ];
  const p1 = (v: unknown) => (num(v) === null ? DASH : formatPercent(num(v), 1));
  const attempt = str(c.latest_attempt_status);
  return (
    <>
      <FactsList rows={rows} />
      <p className="oe-byt__line">
        {t("byt.chart.record", { hit: p1(hr.hit_pct), hits: dec(hr.hits, 0), n: t("byt.chart.recordReads", { count: countOf(hr.n) }), days: t("byt.chart.recordDays", { count: countOf(hr.days) }), range: p1(hr.always_range_pct), persistence: p1(hr.persistence_pct) })}{" "}
        {t("byt.chart.directional", { pct: p1(hr.directional_pct), n: dec(hr.directional_n, 0) })}
      </p>
      <p className="oe-byt__line" data-tone={met ? undefined : "warn"}>
        {barLine}
        {use && use !== barLine ? ` ${use}` : null}
      </p>
      {attempt && attempt !== "ok" && c.latest_attempt_at ? (
        <p className="oe-muted">{t("byt.chart.attempt", { time: clock(c.latest_attempt_at, now), status: t(`byt.chart.attempts.${ATTEMPTS[attempt] ?? "other"}`) })}</p>
      ) : null}
    </>
  );
}

function Volatility({ v }: { v: Rec }) {
  const { t } = useTranslation();
  const now = useClock();
  const range = rec(v.range_24h);
  const atr = rec(v.atr14_1d);
  const rows: FactRow[] = [
    {
      label: t("byt.vol.range"),
      value:
        range.status === "ok" ? (
          t("byt.vol.rangeValue", { low: formatPrice(num(range.low)), high: formatPrice(num(range.high)), pct: formatPercent(num(range.range_pct), 2) })
        ) : (
          <span className="oe-muted">{reasonText(range, now) ?? t("byt.noData")}</span>
        ),
    },
    {
      label: t("byt.vol.atr"),
      value:
        atr.status === "ok" ? (
          t("byt.vol.atrValue", { usd: dec(atr.atr_usd, 0), pct: formatPercent(num(atr.atr_pct), 2), count: countOf(atr.bars_used) })
        ) : (
          <span className="oe-muted">{reasonText(atr, now) ?? t("byt.noData")}</span>
        ),
      info: atr.status === "ok" ? (explanationText(atr.method_code, atr.method, {}, now) ?? undefined) : undefined,
    },
  ];
  return <FactsList rows={rows} />;
}

function Funding({ f }: { f: Rec }) {
  const { t } = useTranslation();
  const now = useClock();
  if (f.status !== "ok") return <ReasonLine leaf={f} />;
  const rows = list(f.rows).filter(isRec);
  const columns: Column<Rec>[] = [
    { id: "symbol", header: t("byt.funding.symbol"), keep: true, cell: (r) => str(r.symbol) ?? DASH },
    { id: "rate", header: t("byt.funding.rate"), numeric: true, cell: (r) => t("byt.funding.rateValue", { rate: formatSignedPercent(num(r.rate_pct), 4), hours: dec(r.interval_hours, 0) }) },
    { id: "annual", header: t("byt.funding.annualized"), numeric: true, priority: 2, cell: (r) => pct2(r.annualized_pct) },
    { id: "next", header: t("byt.funding.next"), numeric: true, priority: 2, cell: (r) => clock(r.next_funding, now) },
  ];
  return (
    <>
      <DataTable label={t("byt.funding.title")} compact columns={columns} rows={rows} rowKey={(r) => String(r.symbol)} empty={t("byt.noData")} />
      {f.mervelo_stale === true ? <p className="oe-byt__line" data-tone="warn">{t("byt.funding.stale")}</p> : null}
      <ReasonLine leaf={f} />
    </>
  );
}

function FallingKnife({ payload, market }: { payload: Rec; market: Rec }) {
  const { t } = useTranslation();
  const now = useClock();
  const fk = market.falling_knife;
  const coins = isRec(fk) && Array.isArray(fk.coins) ? fk.coins.filter(isRec) : null;
  if (!isRec(fk) || !coins) {
    if ((num(payload.schema_minor) ?? 0) >= 3 || "falling_knife" in market)
      return (
        <Sub title={t("byt.knife.title")}>
          <p className="oe-muted">{t("byt.knife.missing")}</p>
        </Sub>
      );
    return null;
  }
  const total = num(fk.total) ?? coins.length;
  return (
    <Sub title={t("byt.knife.title")} leaf={fk}>
      {fk.status === "ok" ? (
        <p>
          {coins.length
            ? coins.map((c) => str(c.symbol) ?? DASH).join(" · ") + (total > coins.length ? ` · ${t("byt.knife.more", { n: total - coins.length })}` : "")
            : t("byt.knife.none", { count: countOf(fk.window_hours) })}
        </p>
      ) : (
        <ReasonLine leaf={fk} />
      )}
      {explanationText(fk.rule_code, fk.rule, {}, now) ? <p className="oe-muted">{explanationText(fk.rule_code, fk.rule, {}, now)}</p> : null}
    </Sub>
  );
}

function MarketBlock({ payload }: { payload: Rec }) {
  const { t } = useTranslation();
  const market = rec(payload.market);
  const regime = rec(market.btc_regime);
  const chart = rec(market.chart_read);
  const vol = rec(market.volatility);
  const funding = rec(market.funding);
  return (
    <Block id="byt-market" title={t("byt.blocks.market")} leaf={regime}>
      <Sub title={t("byt.market.regime")}>
        <Regime r={regime} />
      </Sub>
      <Sub title={t("byt.chart.title")} leaf={chart}>
        <ChartRead c={chart} />
      </Sub>
      <Sub title={t("byt.vol.title")} leaf={rec(vol.atr14_1d)}>
        <Volatility v={vol} />
      </Sub>
      <Sub title={t("byt.funding.title")} leaf={funding}>
        <Funding f={funding} />
      </Sub>
      <FallingKnife payload={payload} market={market} />
    </Block>
  );
}

// ---- models -------------------------------------------------------------

const namesOf = (ids: string[], farm: Rec[]) =>
  ids.map((id) => str(farm.find((f) => f.template_id === id || f.preset_id === id)?.name) ?? id).join(" and ");

function ModelsBlock({ payload }: { payload: Rec }) {
  const { t } = useTranslation();
  const now = useClock();
  const presets = rec(payload.presets);
  const lab = rec(presets.lab);
  const ghost = rec(presets.ghost);
  const farm = rec(presets.farm);
  const templates = list(lab.templates).filter(isRec);
  const farmTemplates = list(farm.templates).filter(isRec);
  const ghostTemplates = list(ghost.templates).filter(isRec);
  const proven = templates.filter((tp) => tp.claim === "proven");
  const ids = Array.isArray(presets.proven_ids) ? presets.proven_ids.filter((x): x is string => typeof x === "string") : proven.map((tp) => String(tp.preset_id));
  const firstUniverse = rec(proven[0]?.universe);
  const top = num(presets.proven_top_n) ?? (firstUniverse.rule === "topUsdtPerpsByQuoteVolume" ? num(firstUniverse.top_n) : null);
  const claimCode = str(presets.claim_rule_code) ?? (str(presets.claim_rule)?.startsWith("proven = ") ? "proven_majors_v1" : "unknown");
  const lead = claimCode === "proven_majors_v1" && top !== null && ids.length > 0 ? t("byt.text.proven_majors_v1", { names: namesOf(ids, farmTemplates), top }) : t("byt.text.unknown");
  const caveat = rec(lab.majors_caveat);
  const showGhost = ghost.status === "ok" || ghost.status === "measuring";
  const showFarm = farm.status === "ok" || farm.status === "measuring";
  const nameOf = (tp: Rec) => str(farmTemplates.find((f) => f.template_id === tp.template_id)?.name) ?? String(tp.preset_id ?? tp.template_id);
  const caveatText = (() => {
    const code = str(caveat.code) ?? (str(caveat.text) ? "top30_worst_bot_v1" : null);
    if (code !== "top30_worst_bot_v1") return t("byt.text.unknown");
    const tp = templates.find((x) => x.template_id === caveat.template_id);
    return t("byt.text.top30_worst_bot_v1", {
      name: tp ? nameOf(tp) : String(caveat.template_id ?? DASH),
      top: dec(caveat.top_n, 0),
      train: pct2(caveat.train_mean_pct),
      valid: pct2(caveat.valid_mean_pct),
      test: pct2(caveat.test_mean_pct),
      dd: num(caveat.worst_bot_drawdown_pct) === null ? DASH : formatPercent(Math.abs(num(caveat.worst_bot_drawdown_pct)!), 1),
    });
  })();
  const split = (tp: Rec, name: string) => list(tp.splits).filter(isRec).find((s) => s.split === name);
  const columns: Column<Rec>[] = [
    {
      id: "template",
      header: t("byt.models.template"),
      keep: true,
      cell: (tp) => (
        <span className="oe-byt__template">
          <span>{String(tp.template_id ?? DASH)}</span>
          <Tooltip content={t("byt.models.open")}>
            <button
              type="button"
              className="oe-linkbtn"
              onClick={() => navigate(`/bots/${String(tp.kind)}/new?preset=${encodeURIComponent(String(tp.preset_id ?? ""))}`)}
            >
              {nameOf(tp)}
            </button>
          </Tooltip>
          <Chip tone={tp.claim === "proven" ? "success" : "warn"}>{tp.claim === "proven" ? t("byt.models.proven") : t("byt.models.experimental")}</Chip>
        </span>
      ),
    },
    {
      id: "test",
      header: t("byt.models.test"),
      keep: true,
      numeric: true,
      headerTip: t("byt.models.testTip"),
      cell: (tp) => {
        const s = split(tp, "test");
        if (!s) return DASH;
        const ci = list(s.ci95_pct);
        return t("byt.models.testValue", { mean: pct2(s.mean_per_bot_month_pct), lo: pct2(ci[0]), hi: pct2(ci[1]) });
      },
    },
    {
      id: "months",
      header: t("byt.models.months"),
      numeric: true,
      priority: 2,
      cell: (tp) => {
        const s = split(tp, "test");
        return s ? t("byt.models.monthsValue", { pos: dec(s.months_positive, 0), n: dec(s.months, 0) }) : DASH;
      },
    },
    { id: "bots", header: t("byt.models.bots"), numeric: true, priority: 2, cell: (tp) => dec(tp.test_bots, 0) },
    {
      id: "pairs",
      header: t("byt.models.pairs"),
      priority: 3,
      cell: (tp) => {
        const u = rec(tp.universe);
        if (u.rule === "btcOnly") return t("byt.models.btcOnly");
        const from = num(u.rank_from);
        const n = num(u.top_n);
        return from !== null && n !== null ? t("byt.models.mostTraded", { from, to: from + n - 1 }) : DASH;
      },
    },
    { id: "drawdown", header: t("byt.models.drawdown"), numeric: true, priority: 3, cell: (tp) => formatSignedPercent(num(tp.test_worst_bot_drawdown_pct), 1) },
    {
      id: "ghost",
      header: t("byt.models.ghost"),
      numeric: true,
      priority: 3,
      headerTip: t("byt.models.ghostTip"),
      cell: (tp) => {
        const g = ghostTemplates.find((x) => x.template_id === tp.template_id);
        return showGhost && g ? t("byt.models.ghostValue", { ret: pct2(g.return_pct), bots: t("byt.models.ghostBots", { count: countOf(g.bots) }), cycles: t("byt.models.ghostCycles", { count: countOf(g.cycles) }) }) : DASH;
      },
    },
    {
      id: "farm",
      header: t("byt.models.farm"),
      numeric: true,
      priority: 3,
      headerTip: t("byt.models.farmTip"),
      cell: (tp) => {
        const f = farmTemplates.find((x) => x.template_id === tp.template_id);
        return showFarm && f ? t("byt.models.farmValue", { ret: pct2(f.return_pct), closed: dec(f.cycles_closed, 0), open: dec(f.cycles_open, 0) }) : DASH;
      },
    },
  ];
  const recheck = rec(lab.recheck);
  const order = explanationText(presets.order_code, presets.order, {}, now);
  const recheckText = explanationText(recheck.code, recheck.text, { month: recheck.partial_month ?? DASH, days: recheck.partial_month_days ?? DASH, next: recheck.next_read ?? DASH }, now);
  const labels = rec(farm.labels);
  const ranking = rec(labels.ranking);
  const reasons = Array.isArray(ranking.reason_codes)
    ? ranking.reason_codes.filter(isRec).map((r) => reasonCodeText({ code: String(r.code), args: rec(r.args) }, now))
    : list(ranking.reasons)
        .filter((x): x is string => typeof x === "string")
        .map((x) => reasonText({ reason: x }, now) ?? x);
  const ranked = list(ranking.ranked).filter(isRec);
  const minDays = num(ranking.min_days) ?? 30;
  const farmLabels = [explanationText(labels.text_code, labels.text, {}, now), explanationText(labels.funding_code, labels.funding, {}, now)].filter(Boolean).join(" ");

  return (
    <Block id="byt-models" title={t("byt.blocks.models")} leaf={lab}>
      <p>{lead}</p>
      <p className="oe-muted">{t("byt.models.hint")}</p>
      {lab.status === "ok" ? (
        <DataTable
          label={t("byt.blocks.models")}
          columns={columns}
          rows={templates}
          rowKey={(tp) => String(tp.template_id)}
          rowNote={(tp) => (tp.template_id === caveat.template_id ? caveatText : null)}
          empty={t("byt.noData")}
        />
      ) : (
        <ReasonLine leaf={lab} />
      )}
      {order || recheckText ? <p className="oe-muted">{[order, recheckText].filter(Boolean).join(" ")}</p> : null}
      <Sub title={t("byt.ghost.title")} leaf={ghost}>
        <p>{num(ghost.days_running) === null ? t("byt.noData") : t("byt.ghost.measuring", { days: dec(ghost.days_running, 1), count: countOf(ghost.min_days_for_ranking) })}</p>
        <ReasonLine leaf={ghost} />
        <p className="oe-muted">
          {t("byt.ghost.notRanked")} {explanationText(ghost.method_code, ghost.method, {}, now) ?? ""}
        </p>
      </Sub>
      <Sub title={t("byt.farm.title")} leaf={farm}>
        {farm.status === "not_started" || farm.status === "unavailable" ? (
          <ReasonLine leaf={farm} />
        ) : (
          <>
            <FactsList
              rows={[
                { label: t("byt.farm.days"), value: num(farm.days_running) === null ? DASH : t("byt.farm.daysValue", { days: dec(farm.days_running, 2), min: minDays }) },
                { label: t("byt.farm.mode"), value: t("byt.farm.modeValue") },
                { label: t("byt.farm.bots"), value: dec(farm.bot_count, 0) },
                { label: t("byt.farm.refused"), value: dec(farm.refused_count, 0) },
              ]}
            />
            {farmLabels ? <p className="oe-muted">{farmLabels}</p> : null}
            {ranking.status === "allowed" && reasons.length === 0 && ranked.length > 0 ? (
              <ol className="oe-byt__list">
                {ranked.map((u, i) => (
                  <li key={i}>
                    {String(u.unit ?? DASH)} {pct2(u.return_pct)}
                  </li>
                ))}
              </ol>
            ) : (
              <>
                <p>{t("byt.farm.noRanking")}</p>
                {reasons.length ? (
                  <ul className="oe-byt__list">
                    {reasons.map((r, i) => (
                      <li key={i}>{r}</li>
                    ))}
                  </ul>
                ) : null}
              </>
            )}
          </>
        )}
      </Sub>
      <Sub title={t("byt.similar.title")} leaf={rec(presets.similar_days)}>
        <ReasonLine leaf={rec(presets.similar_days)} />
      </Sub>
    </Block>
  );
}

// ---- news ---------------------------------------------------------------

const IMPACT_TYPES = [
  "macro_official", "fed_supervision", "sec_official", "exchange_security", "price_report", "macro_press", "etf_institutional",
  "stablecoin", "protocol_upgrade", "listing", "regulation_legal", "tokenization", "other",
];

function NewsLineText({ line, lang }: { line: Rec; lang: string }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const text = str(line.text);
  if (!text) return <span className="oe-muted">{t("byt.news.withheld")}</span>;
  const translated = translationOf(line, lang);
  if (!translated) return <span>{text}</span>;
  return (
    <span className="oe-byt__newsline">
      <span lang={lang}>{translated}</span>{" "}
      <button type="button" className="oe-linkbtn" aria-expanded={open} aria-label={t("byt.news.showOriginal")} title={t("byt.news.showOriginal")} onClick={() => setOpen((o) => !o)}>
        {t("byt.news.translation")}
      </button>
      {open ? (
        <span className="oe-muted oe-byt__original" lang="en">
          {text}
        </span>
      ) : null}
    </span>
  );
}

/** A line's translation into the interface language, when it needs and has one. */
export function translationOf(line: Rec, lang: string): string | null {
  if (!str(line.text) || lang === "en") return null;
  const source = str(line.source_lang) ?? "en";
  if (source === lang) return null;
  return str(rec(line.translations)[lang]);
}

function Impact({ impact }: { impact: Rec }) {
  const { t } = useTranslation();
  const now = useClock();
  const types = list(impact.types).filter(isRec);
  const items = types.map((ty) => {
    const label = IMPACT_TYPES.includes(String(ty.type)) ? t(`byt.impactTypes.${String(ty.type)}`) : t("byt.impact.otherType");
    if (ty.status === "unavailable") return t("byt.impact.unavailable", { label, reason: reasonText(ty, now) ?? t("byt.noData") });
    const h = rec(rec(ty.horizons)["24h"]);
    if (h.status === "measuring") return t("byt.impact.measuring", { label, n: dec(h.n, 0), count: countOf(h.needed ?? 30) });
    if (num(h.median) === null || num(h.share_up) === null || num(h.base_share_up) === null) return t("byt.impact.noData", { label });
    const ci = list(h.diff_ci);
    const tail = h.differs === true && ci.length === 2 ? t("byt.impact.differs", { lo: pct2(ci[0]), hi: pct2(ci[1]) }) : t("byt.impact.same");
    return `${t("byt.impact.line", { label, median: pct2(h.median), up: formatPercent(num(h.share_up), 0), n: dec(h.n, 0), base: formatPercent(num(h.base_share_up), 0) })} ${tail}`;
  });
  return (
    <Sub title={t("byt.impact.title", { count: countOf(impact.window_days) })} leaf={impact}>
      {impact.status === "ok" || types.length ? (
        <ul className="oe-byt__list">
          {items.map((s, i) => (
            <li key={i}>{s}</li>
          ))}
        </ul>
      ) : null}
      <ReasonLine leaf={impact} />
      {explanationText(impact.disclosure_code, impact.disclosure, {}, now) ? <p className="oe-muted">{explanationText(impact.disclosure_code, impact.disclosure, {}, now)}</p> : null}
    </Sub>
  );
}

function NewsBlock({ payload, lang }: { payload: Rec; lang: string }) {
  const { t } = useTranslation();
  const now = useClock();
  const news = rec(payload.news);
  const lines = list(news.lines).filter(isRec);
  const translatedAny = lines.some((l) => translationOf(l, lang));
  const untranslated = lines.some((l) => str(l.text) && !translationOf(l, lang));
  const note = explanationText(news.translation_code ?? "news_machine_translated_v1", null, {}, now) ?? "";
  const columns: Column<Rec>[] = [
    { id: "line", header: t("byt.news.line"), keep: true, wrap: true, headerTip: translatedAny ? note : t("byt.news.sourceLang"), cell: (l) => <NewsLineText line={l} lang={lang} /> },
    { id: "source", header: t("byt.news.source"), priority: 2, cell: (l) => <LinkButton url={l.url} label={str(l.source_name) ?? t("byt.news.source")} /> },
    { id: "time", header: t("byt.news.time"), numeric: true, priority: 3, cell: (l) => clock(l.published_at, now) },
  ];
  const withheld = num(news.withheld_lines) ?? 0;
  const muted = [
    t("byt.news.shown", { shown: lines.length, count: countOf(news.lines_total ?? lines.length) }),
    withheld > 0 ? t("byt.news.withheldCount", { count: withheld }) : null,
    translatedAny ? note : null,
    untranslated || !translatedAny ? t("byt.news.sourceLang") : null,
    explanationText(news.disclosure_code, news.disclosure, {}, now),
  ].filter(Boolean);
  return (
    <Block id="byt-news" title={t("byt.blocks.news")} leaf={news}>
      {str(news.newer_run_code) ? <p className="oe-byt__line" data-tone="warn">{explanationText(news.newer_run_code, null, { time: news.newer_run_at ? clock(news.newer_run_at, now) : DASH }, now)}</p> : null}
      {news.status === "ok" || lines.length ? (
        <DataTable label={t("byt.blocks.news")} columns={columns} rows={lines} rowKey={(l) => String(l.url ?? l.text)} empty={t("byt.noData")} />
      ) : (
        <ReasonLine leaf={news} />
      )}
      <p className="oe-muted">{muted.join(" ")}</p>
      {isRec(news.impact) ? <Impact impact={news.impact} /> : null}
    </Block>
  );
}

// ---- listings -----------------------------------------------------------

const MARKETS: Record<string, string> = { spot: "byt.listings.spot", perp: "byt.listings.perp", futures: "byt.listings.futures" };
const FEEDS: Record<string, string> = { baseline: "baseline", http_error: "httpError", never_run: "neverRun", parse_error: "parseError" };

function ListingsTable({ rows, method }: { rows: Rec[]; method: string | null }) {
  const { t } = useTranslation();
  const now = useClock();
  const columns: Column<Rec>[] = [
    { id: "symbol", header: t("byt.listings.symbol"), keep: true, cell: (r) => (list(r.pairs).length ? list(r.pairs).join(", ") : (str(r.symbol) ?? DASH)) },
    { id: "exchange", header: t("byt.listings.exchange"), cell: (r) => str(r.exchange) ?? DASH },
    { id: "market", header: t("byt.listings.market"), priority: 2, cell: (r) => (MARKETS[String(r.market)] ? t(MARKETS[String(r.market)]) : (str(r.market) ?? DASH)) },
    {
      id: "time",
      header: t("byt.listings.time"),
      priority: 2,
      cell: (r) =>
        r.cancelled_at ? t("byt.listings.cancelled") : r.listing_time ? `${clock(r.listing_time, now)}${r.postponed === true ? ` · ${t("byt.listings.postponed")}` : ""}` : DASH,
    },
    {
      id: "source",
      header: t("byt.listings.source"),
      priority: 3,
      cell: (r) => {
        const a = rec(r.announcement);
        return <LinkButton url={a.url} hint={str(a.title)} label={t("byt.listings.announcement", { exchange: str(r.exchange) ?? str(a.source) ?? DASH })} />;
      },
    },
    {
      id: "reaction",
      header: t("byt.listings.reaction"),
      wrap: true,
      headerTip: method ?? undefined,
      cell: (r) => {
        const re = r.reaction;
        if (!isRec(re) || re.status === "no_data") {
          const why = isRec(re) ? reasonText(re, now) : null;
          return why ? `${t("byt.noData")} · ${why}` : t("byt.noData");
        }
        if (re.status === "pending") return t("byt.listings.pending");
        const parts = [
          ["5m", re.ret_5m_pct],
          ["1h", re.ret_1h_pct],
          ["24h", re.ret_24h_pct],
        ].filter(([, v]) => num(v) !== null);
        return parts.length ? parts.map(([h, v]) => `${String(h)} ${pct2(v)}`).join(" · ") : t("byt.noData");
      },
    },
  ];
  return (
    <DataTable
      label={t("byt.blocks.listings")}
      compact
      columns={columns}
      rows={rows}
      rowKey={(r) => `${String(r.exchange)}:${String(r.market)}:${String(r.symbol)}:${String(r.listing_time)}`}
      empty={t("byt.listings.none")}
    />
  );
}

function ListingsBlock({ payload }: { payload: Rec }) {
  const { t } = useTranslation();
  const now = useClock();
  const l = rec(payload.listings);
  const upcoming = list(l.upcoming).filter(isRec);
  const recent = list(l.recent).filter(isRec);
  const method = explanationText(l.reaction_method_code, l.reaction_method, {}, now);
  const hasReason = !!(l.reason || l.reason_code);
  const summary = list(l.reaction_summary).filter(isRec);
  const sources = list(l.sources).filter(isRec);
  const channels = sources
    .map((s) => (s.status === "ok" ? String(s.id) : `${String(s.id)} (${t(`byt.listings.feed.${FEEDS[String(s.status)] ?? "failed"}`)})`))
    .join(", ");
  return (
    <Block id="byt-listings" title={t("byt.blocks.listings")} leaf={l}>
      {hasReason ? <ReasonLine leaf={{ ...l, status: "unavailable" }} /> : null}
      {l.status === "unavailable" && upcoming.length === 0 && recent.length === 0 ? null : (
        <>
          <h3 className="oe-byt__subtitle">{t("byt.listings.upcoming", { shown: upcoming.length, total: dec(l.upcoming_total ?? upcoming.length, 0) })}</h3>
          <ListingsTable rows={upcoming} method={method} />
          <h3 className="oe-byt__subtitle">{t("byt.listings.recent", { shown: recent.length, total: dec(l.recent_total ?? recent.length, 0) })}</h3>
          <ListingsTable rows={recent} method={method} />
        </>
      )}
      {summary.length ? (
        <Sub title={t("byt.listings.summary")}>
          <ul className="oe-byt__list">
            {summary.map((s, i) => {
              const hs = list(s.horizons).filter(isRec).filter((h) => (num(h.n) ?? 0) > 0);
              return (
                <li key={i}>
                  {t("byt.listings.summaryLine", {
                    exchange: str(s.exchange) ?? DASH,
                    market: MARKETS[String(s.market)] ? t(MARKETS[String(s.market)]) : (str(s.market) ?? DASH),
                    count: countOf(s.listings),
                    noData: dec(s.no_data, 0),
                    pending: dec(s.pending, 0),
                  })}{" "}
                  {hs.length
                    ? hs
                        .map((h) =>
                          t("byt.listings.horizon", { h: String(h.horizon), median: pct2(h.median_pct), up: formatPercent(num(h.positive_rate_pct), 0), n: dec(h.n, 0) }),
                        )
                        .join(" · ")
                    : t("byt.noData")}
                </li>
              );
            })}
          </ul>
        </Sub>
      ) : null}
      <p className="oe-muted">
        {sources.length ? t("byt.listings.channels", { list: channels }) : null} {explanationText(l.disclosure_code, l.disclosure, {}, now) ?? ""}
      </p>
    </Block>
  );
}

// ---- frame --------------------------------------------------------------

function Block({ id, title, leaf, children }: { id: string; title: string; leaf: Rec; children: ReactNode }) {
  return (
    <Panel id={id} title={title} aside={<LeafHead leaf={leaf} />}>
      <div className="oe-byt__block">{children}</div>
    </Panel>
  );
}

/** The nearest ancestor that scrolls, so a jump moves only the page's own pane. */
function scrollerOf(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const y = getComputedStyle(p).overflowY;
    if ((y === "auto" || y === "scroll") && p.scrollHeight > p.clientHeight) return p;
  }
  return null;
}

let jumpRound = 0;
function jumpTo(id: string) {
  const round = ++jumpRound;
  const el = document.getElementById(id);
  if (!el) return;
  const box = scrollerOf(el);
  const behavior: ScrollBehavior = motionState().animate ? "smooth" : "auto";
  if (box) box.scrollTo?.({ top: box.scrollTop + el.getBoundingClientRect().top - box.getBoundingClientRect().top, behavior });
  setTimeout(() => {
    if (round === jumpRound) el.focus({ preventScroll: true });
  }, 350);
}

function Jumps({ payload, fetchedAtMs }: { payload: Rec; fetchedAtMs: number }) {
  const { t } = useTranslation();
  const now = useClock();
  const market = rec(payload.market);
  const presets = rec(payload.presets);
  const items: [string, string, Rec][] = [
    ["byt.blocks.market", "byt-market", rec(market.btc_regime)],
    ["byt.chart.title", "byt-market", rec(market.chart_read)],
    ["byt.blocks.models", "byt-models", rec(presets.lab)],
    ["byt.ghost.title", "byt-models", rec(presets.ghost)],
    ["byt.farm.title", "byt-models", rec(presets.farm)],
    ["byt.blocks.news", "byt-news", rec(payload.news)],
    ["byt.blocks.listings", "byt-listings", rec(payload.listings)],
  ];
  return (
    <nav className="oe-byt__jumps" aria-label={t("byt.jumps")}>
      <h2 className="oe-byt__subtitle">{t("byt.jumps")}</h2>
      <ul>
        {items.map(([key, target, leaf]) => (
          <li key={key}>
            <button type="button" className="oe-byt__jump" onClick={() => jumpTo(target)}>
              <span>{t(key)}</span>
              <LeafHead leaf={leaf} />
            </button>
          </li>
        ))}
      </ul>
      <p className="oe-muted">
        {t("byt.received", { age: ageOf(now, fetchedAtMs) })}{" "}
        <InfoTip label={t("byt.schema")} content={`${str(payload.schema) ?? DASH} · ${str(payload.generated_at) ?? DASH}`} size="sm" />
      </p>
    </nav>
  );
}

function About({ payload }: { payload: Rec }) {
  const { t } = useTranslation();
  const presets = rec(payload.presets);
  const lab = rec(presets.lab);
  const templates = list(lab.templates).filter(isRec);
  const farm = list(rec(presets.farm).templates).filter(isRec);
  const code = str(payload.disclosure_code) ?? (str(payload.disclosure)?.startsWith("Measured history and third-party reporting") ? "byt_disclosure_v1" : "unknown");
  if (code !== "byt_disclosure_v1")
    return (
      <Panel title={t("byt.about.title")}>
        <p>{t("byt.text.unknown")}</p>
      </Panel>
    );
  const ids = Array.isArray(presets.proven_ids)
    ? presets.proven_ids.filter((x): x is string => typeof x === "string")
    : templates.filter((tp) => tp.claim === "proven").map((tp) => String(tp.preset_id));
  const top = num(presets.proven_top_n);
  const caveat = rec(lab.majors_caveat);
  const means = [caveat.train_mean_pct, caveat.valid_mean_pct, caveat.test_mean_pct].map(num);
  const dd = num(caveat.worst_bot_drawdown_pct);
  return (
    <Panel title={t("byt.about.title")}>
      <ul className="oe-byt__list">
        <li>
          {t("byt.about.measured")} {t("byt.about.simulations")}
        </li>
        {ids.length && top !== null ? <li>{t("byt.about.proven", { names: namesOf(ids, farm), top })}</li> : null}
        {isRec(lab.majors_caveat) ? (
          <li>
            {t("byt.about.caveat", {
              top: dec(caveat.top_n, 0),
              losing: means.filter((m) => m !== null && m < 0).length,
              count: 3,
              dd: dd === null ? DASH : formatPercent(Math.abs(dd), 1),
            })}
          </li>
        ) : null}
        <li>{t("byt.about.noSuggestion")}</li>
      </ul>
    </Panel>
  );
}

export function BeforeYouTradePage() {
  const { t, i18n } = useTranslation();
  const now = useNow(30_000);
  const { view, error, busy, refresh } = useBriefing();
  const lang = i18n.resolvedLanguage ?? i18n.language ?? "en";
  const refreshButton = (
    <Button size="sm" variant="secondary" disabled={busy} onClick={refresh}>
      {busy ? t("byt.refreshing") : t("byt.refresh")}
    </Button>
  );
  if (!view) {
    return (
      <PageFrame title={t("nav.beforeYouTrade")} crumbs={[{ label: t("nav.groups.overview") }]} single>
        {error ? (
          <EmptyState tone="error" title={t("byt.unavailable")} detail={bytErrorText(error)} actions={refreshButton} />
        ) : (
          <p className="oe-pageloading" role="status">
            {t("byt.loading")}
          </p>
        )}
      </PageFrame>
    );
  }
  const payload = rec(view.payload);
  return (
    <NowContext.Provider value={now}>
      <PageFrame
        title={t("nav.beforeYouTrade")}
        crumbs={[{ label: t("nav.groups.overview") }]}
        actions={refreshButton}
        left={<Jumps payload={payload} fetchedAtMs={view.fetchedAtMs} />}
        leftLabel={t("byt.jumps")}
        right={<About payload={payload} />}
      >
        {view.stale ? (
          <div className="oe-banner" data-tone="warn" role="alert">
            <p>
              {t("byt.offline", { age: ageOf(now, view.fetchedAtMs) })} {bytErrorText(view.error)}
            </p>
          </div>
        ) : error ? (
          <div className="oe-banner" data-tone="warn" role="alert">
            <p>{bytErrorText(error)}</p>
          </div>
        ) : null}
        <div className="oe-byt">
          <MarketBlock payload={payload} />
          <ModelsBlock payload={payload} />
          <NewsBlock payload={payload} lang={lang} />
          <ListingsBlock payload={payload} />
        </div>
      </PageFrame>
    </NowContext.Provider>
  );
}
