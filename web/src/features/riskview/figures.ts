// What the portfolio risk sections show of the back end's snapshot: which
// books are present, the move, percent, source and exit texts, the check
// chips. The page computes nothing of the risk itself.
import { hasKey, t } from "../../i18n";
import { DASH, formatNumber, formatSigned, withPercent } from "../../lib/format";
import type { CheckLevel, RiskBook, RiskCheck, RiskViewSnapshot, Scenario } from "../../data/riskview/types";

export type BookId = "paper" | "real";
export const BOOKS: readonly BookId[] = ["paper", "real"];

export const booksPresent = (s: RiskViewSnapshot | null): BookId[] => (s ? BOOKS.filter((b) => (s[b]?.exposures ?? 0) > 0) : []);

/** The chosen book when it has exposures, else the first present one (or paper). */
export const bookShown = (present: readonly BookId[], chosen: BookId): BookId => (present.includes(chosen) ? chosen : (present[0] ?? "paper"));

export const moveText = (pct: number) => `BTC ${withPercent(`${pct > 0 ? "+" : ""}${formatNumber(pct, { maximumFractionDigits: 0 })}`)}`;

export const pctText = (v: number | null | undefined, digits: number) =>
  typeof v === "number" && Number.isFinite(v) ? withPercent(formatNumber(v, { minimumFractionDigits: digits, maximumFractionDigits: digits })) : DASH;

export const signedPctText = (v: number | null | undefined, digits: number) =>
  typeof v === "number" && Number.isFinite(v) ? withPercent(formatSigned(v, digits)) : DASH;

const kindText = (label: string) => (hasKey(`bots.kind.${label}`) ? t(`bots.kind.${label}`) : label);

export function sourceText(source: string, label: string): string {
  if (source === "dca" || source === "grid") return `${t(`riskview.source.${source}`)} · ${label}`;
  if (source === "signal") return t("riskview.source.bot", { kind: kindText(label) });
  const name = hasKey(`riskview.source.${source}`) ? t(`riskview.source.${source}`) : source;
  return `${name} · ${kindText(label)}`;
}

export function exitText(exit: string | null | undefined): string {
  if (!exit) return t("riskview.exit.open");
  return hasKey(`riskview.exit.${exit}`) ? t(`riskview.exit.${exit}`) : exit;
}

export const CHECK_TONE: Record<CheckLevel, "success" | "warn" | "danger" | "neutral"> = {
  ok: "success",
  warn: "warn",
  danger: "danger",
  unavailable: "neutral",
};

export function checkChip(c: RiskCheck): { tone: string; text: string; title: string } {
  const level = (["ok", "warn", "danger", "unavailable"] as const).includes(c.level) ? c.level : "unavailable";
  const value = typeof c.value === "number" && Number.isFinite(c.value) ? pctText(c.value, 0) : t("riskview.level.unavailable");
  const name = hasKey(`riskview.check.${c.key}`) ? t(`riskview.check.${c.key}`) : c.key;
  return {
    tone: CHECK_TONE[level],
    text: `${name} ${value}`,
    title: t("riskview.checkTitle", { level: t(`riskview.level.${level}`), threshold: formatNumber(c.threshold) }),
  };
}

const RANK: Record<string, number> = { ok: 0, unavailable: 1, warn: 2, danger: 3 };

/** The worst check level over both books ("ok" without checks). */
export function worstLevel(s: RiskViewSnapshot): CheckLevel {
  let worst: CheckLevel = "ok";
  for (const b of BOOKS)
    for (const c of s[b]?.checks ?? []) if ((RANK[c.level] ?? 0) > RANK[worst]) worst = c.level;
  return worst;
}

export const scenarioAt = (book: RiskBook | undefined, move: number): Scenario | null => book?.scenarios?.find((s) => s.btcMovePct === move) ?? null;

export function dominantText(c: RiskBook["concentration"]): string {
  if (!c || c.sameDirectionPct === null || c.sameDirectionPct === undefined) return DASH;
  const dir = hasKey(`riskview.dir.${c.dominant}`) ? t(`riskview.dir.${c.dominant}`) : (c.dominant ?? "");
  return `${pctText(c.sameDirectionPct, 0)} ${dir}`.trim();
}

export const topCoinText = (c: RiskBook["concentration"]) => (c && c.topCoin ? `${c.topCoin} · ${pctText(c.topCoinPct, 0)}` : DASH);

export const betaText = (v: number | null | undefined) => (typeof v === "number" && Number.isFinite(v) ? formatNumber(v, { minimumFractionDigits: 2, maximumFractionDigits: 2 }) : DASH);
