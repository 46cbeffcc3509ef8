// The risk level with the simulated balance, the user's daily loss limit and
// the close-on-stop switch; and the table of every level's limits.
import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { DASH, formatNumber, formatPercent } from "../../lib/format";
import { Button } from "../../ui/Button";
import { DataTable } from "../../ui/controls/DataTable";
import { TextField } from "../../ui/controls/basic";
import { Segmented } from "../../ui/controls/Segmented";
import { CheckField } from "../../ui/form/CheckField";
import { describedById, FormField } from "../../ui/form/FormField";
import { acceptedNumber, fieldReading, fieldRefusal } from "../../ui/form/NumberField";
import { formatPlainNumber, readNumber } from "../../ui/form/numbers";
import { notANumberText, readingHint } from "../../ui/form/ReadingLine";
import type { RiskSettingsStore } from "../../data/risk/store";
import { isLevel, LEVEL_COLOUR, LEVEL_LIMITS, LEVELS, type RiskLevel } from "./figures";

export function LevelChip({ level }: { level: string }) {
  const { t } = useTranslation();
  return (
    <span className="oe-levelchip" data-level={level}>
      <span className="oe-levelchip__dot" style={isLevel(level) ? { background: LEVEL_COLOUR[level] } : undefined} aria-hidden="true" />
      {isLevel(level) ? t(`risk.levels.${level}`) : level}
    </span>
  );
}

// The least balance the back end keeps: a smaller one is refused there too.
export const BALANCE_MIN = 1;

/** What leaving the balance field saves: a number of at least the least balance that differs from the stored one. */
export function balanceToSave(text: string, stored: number): number | null {
  const v = acceptedNumber(text, { min: BALANCE_MIN });
  return v !== null && v !== stored ? v : null;
}

/** "form": no number as the language writes one; "range": not above 0. */
export type DailyLossEdit = { kind: "keep" } | { kind: "save"; pct: number } | { kind: "invalid"; reason: "form" | "range" };

/** What leaving the daily loss field does: nothing when empty or unchanged, a save, or an invalid mark. */
export function dailyLossEdit(text: string, stored: number | null): DailyLossEdit {
  const r = readNumber(text);
  if (!r.ok) return r.reason === "empty" ? { kind: "keep" } : { kind: "invalid", reason: "form" };
  if (!(r.value > 0)) return { kind: "invalid", reason: "range" };
  return r.value === stored ? { kind: "keep" } : { kind: "save", pct: r.value };
}

export function RiskSettingsPanel({ risk }: { risk: RiskSettingsStore }) {
  const { t } = useTranslation();
  const s = risk.state;
  const [greedyAsk, setGreedyAsk] = useState(false);
  const [balanceText, setBalanceText] = useState<string | null>(null);
  const balanceId = useId();
  const [lossText, setLossText] = useState<string | null>(null);
  const [lossInvalid, setLossInvalid] = useState<"form" | "range" | false>(false);
  const off = risk.busy || !s;
  const level = s?.limits.level ?? "";
  const greedy = LEVEL_LIMITS.greedy;

  const choose = (v: RiskLevel) => {
    if (v === "greedy" && level !== "greedy") {
      setGreedyAsk(true);
      return;
    }
    setGreedyAsk(false);
    if (v !== level) void risk.selectLevel(v);
  };

  // A text the field cannot take stays, marked with the reason; a number is
  // saved, and the typed text stays until the save went through.
  const balanceRead = balanceText === null ? null : fieldReading(balanceText, { min: BALANCE_MIN });
  const balanceRefused = balanceRead && !balanceRead.ok ? fieldRefusal(balanceRead.reason, { min: BALANCE_MIN }, t) : null;
  const leaveBalance = () => {
    if (balanceText === null || !s || !balanceRead?.ok) return;
    const v = balanceToSave(balanceText, s.balance);
    if (v === null) {
      setBalanceText(null);
      return;
    }
    void risk.setBalance(v).then((saved) => {
      if (saved) setBalanceText((now) => (now === balanceText ? null : now));
    });
  };

  const leaveLoss = () => {
    if (lossText === null || !s) return;
    const e = dailyLossEdit(lossText, s.dailyLossOverridePct);
    if (e.kind === "invalid") {
      setLossInvalid(e.reason);
      return;
    }
    setLossText(null);
    if (e.kind === "save") void risk.setDailyLoss(e.pct);
  };

  const cap = s ? s.limits.dailyLossLimitPct : null;
  const capText = cap === null ? DASH : formatNumber(cap);
  const lossHint = lossInvalid
    ? lossInvalid === "form"
      ? notANumberText(t)
      : t("risk.dailyLossInvalid")
    : s?.dailyLossOverrideCapped
      ? t("risk.dailyLossCapped", { typed: formatNumber(s.dailyLossOverridePct), cap: capText })
      : t("risk.dailyLossCapHint", { cap: capText });
  const onEnter = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") e.currentTarget.blur();
  };

  return (
    <div className="oe-risksettings">
      <Segmented<RiskLevel>
        label={t("risk.title")}
        value={isLevel(level) ? level : "cautious"}
        disabled={off}
        wrap
        options={LEVELS.map((l) => ({ value: l, label: t(`risk.levels.${l}`), indicator: LEVEL_COLOUR[l] }))}
        onChange={choose}
      />
      {greedyAsk ? (
        <div className="oe-banner oe-risksettings__greedy" data-tone="danger" role="alert">
          <p>{t("risk.greedyWarning", { maxLeverage: greedy.leverage, count: greedy.positions, dailyLoss: greedy.dailyLossPct })}</p>
          <div className="oe-risksettings__actions">
            <Button
              size="sm"
              variant="danger"
              disabled={risk.busy}
              onClick={() => {
                setGreedyAsk(false);
                void risk.selectLevel("greedy");
              }}
            >
              {t("risk.greedyConfirm")}
            </Button>
            <Button size="sm" variant="ghost" onClick={() => setGreedyAsk(false)}>
              {t("risk.greedyCancel")}
            </Button>
          </div>
        </div>
      ) : null}
      {risk.error ? (
        <p className="oe-risksettings__error" data-tone="error" role="alert">
          {risk.error}{" "}
          {!s ? (
            <Button size="xs" variant="secondary" onClick={risk.retry}>
              {t("common.retry")}
            </Button>
          ) : null}
        </p>
      ) : !s ? (
        <p role="status">{t("workspace.loading")}</p>
      ) : null}
      {s ? (
        <p className="oe-risksettings__limits">
          {t("risk.limitsLine", {
            leverage: s.limits.maxLeverage,
            count: s.limits.maxConcurrentPositions,
            capital: formatNumber(Math.round(s.maxCapitalQuote)),
            dailyLoss: formatNumber(s.effectiveDailyLossPct),
          })}
        </p>
      ) : null}
      <div className="oe-risksettings__fields">
        <FormField
          label={t("risk.balance")}
          htmlFor={balanceId}
          error={balanceRefused}
          hint={t("risk.balanceHint")}
          describedBy={describedById(balanceId)}
          reading={balanceText !== null ? readingHint(balanceText, t) : null}
        >
          <div className="oe-field__control">
            <input
              id={balanceId}
              className="oe-field__input"
              type="text"
              inputMode="decimal"
              autoComplete="off"
              spellCheck={false}
              disabled={off}
              aria-invalid={balanceRefused ? true : undefined}
              aria-describedby={describedById(balanceId)}
              value={balanceText ?? (s ? formatPlainNumber(s.balance) : "")}
              onChange={(e) => setBalanceText(e.target.value)}
              onBlur={leaveBalance}
              onKeyDown={onEnter}
            />
          </div>
        </FormField>
        <div className="oe-risksettings__loss">
          <TextField
            label={t("risk.dailyLoss")}
            info={t("risk.dailyLossHint", { cap: capText })}
            inputMode="decimal"
            disabled={off}
            placeholder={cap === null ? undefined : formatPlainNumber(cap)}
            aria-invalid={lossInvalid ? true : undefined}
            data-state={lossInvalid ? "error" : undefined}
            value={lossText ?? (s && s.dailyLossOverridePct !== null ? formatPlainNumber(s.dailyLossOverridePct) : "")}
            onChange={(e) => {
              setLossText(e.target.value);
              setLossInvalid(false);
            }}
            onBlur={leaveLoss}
            onKeyDown={onEnter}
            hint={
              <>
                {lossText !== null && !lossInvalid ? readingHint(lossText, t) : null}
                <span data-tone={lossInvalid ? "error" : undefined}>{lossHint}</span>
              </>
            }
          />
          {s && s.dailyLossOverridePct !== null ? (
            <Button size="xs" variant="ghost" disabled={off} onClick={() => void risk.setDailyLoss(null)}>
              {t("risk.dailyLossClear", { cap: capText })}
            </Button>
          ) : null}
        </div>
      </div>
      <CheckField label={t("risk.closeOnStop")} checked={s?.closeOnStop ?? true} disabled={off} onChange={(c) => void risk.setCloseOnStop(c)} />
    </div>
  );
}

export function LevelTable({ current }: { current: string }) {
  const { t } = useTranslation();
  const pct = (v: number) => formatPercent(v, v < 1 ? 2 : 0);
  return (
    <DataTable<RiskLevel>
      label={t("safety.section.table")}
      rows={[...LEVELS]}
      rowKey={(l) => l}
      isSelected={(l) => l === current}
      columns={[
        { id: "level", header: t("safety.limits.level"), keep: true, cell: (l) => <LevelChip level={l} /> },
        { id: "lev", header: t("safety.limits.leverage"), numeric: true, cell: (l) => `${LEVEL_LIMITS[l].leverage}x` },
        { id: "pos", header: t("safety.limits.positions"), numeric: true, priority: 2, cell: (l) => formatNumber(LEVEL_LIMITS[l].positions) },
        { id: "cap", header: t("safety.limits.capital"), numeric: true, priority: 2, cell: (l) => pct(LEVEL_LIMITS[l].capitalPct) },
        { id: "loss", header: t("safety.limits.dailyLoss"), numeric: true, cell: (l) => `-${pct(LEVEL_LIMITS[l].dailyLossPct)}` },
        { id: "fr", header: t("safety.limits.fr"), numeric: true, priority: 3, cell: (l) => pct(LEVEL_LIMITS[l].frPct) },
        { id: "depth", header: t("safety.limits.depth"), numeric: true, priority: 3, cell: (l) => pct(LEVEL_LIMITS[l].depthPct) },
      ]}
    />
  );
}
