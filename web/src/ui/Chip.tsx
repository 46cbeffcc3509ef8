import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { statusLabelKey, statusTone, type StatusName } from "../lib/status";
import { useChangePulse } from "./motion";
import { Tooltip } from "./Tooltip";

export type ChipTone = "neutral" | "paper" | "live" | "accent" | "warn" | "danger" | "success" | "real";

export function Chip({ tone = "neutral", title, children }: { tone?: ChipTone; title?: ReactNode; children: ReactNode }) {
  const chip = (
    <span className="oe-chip" data-tone={tone}>
      {children}
    </span>
  );
  return title ? <Tooltip content={title}>{chip}</Tooltip> : chip;
}

export function PaperChip() {
  const { t } = useTranslation();
  return (
    <Chip tone="paper" title={t("common.simulatedBadgeTooltip")}>
      {t("states.paper")}
    </Chip>
  );
}

export function LiveChip() {
  const { t } = useTranslation();
  return (
    <Chip tone="live" title={t("common.realBadgeTooltip")}>
      {t("states.live")}
    </Chip>
  );
}

/** Signal-bot rows other than TradingView and Pine: "Own" for the user's own trades, else "Manual". */
export function ManualChip({ signalId }: { signalId: string }) {
  const { t } = useTranslation();
  const own = signalId.startsWith("manual-");
  return (
    <Chip tone="accent" title={t(own ? "bots.ownTradeBadgeTooltip" : "bots.manualBadgeTooltip")}>
      {t(own ? "bots.ownTradeBadge" : "bots.manualBadge")}
    </Chip>
  );
}

export function RecalculatedChip({ title }: { title: ReactNode }) {
  const { t } = useTranslation();
  return (
    <Chip tone="warn" title={title}>
      {t("pnl.recalculated")}
    </Chip>
  );
}

export function StatusPill({ status, label, title }: { status: StatusName; label?: ReactNode; title?: ReactNode }) {
  const { t } = useTranslation();
  const pulse = useChangePulse(status);
  const pill = (
    <span className="oe-pill" data-tone={statusTone(status)} data-state={status} data-pulse={pulse % 2 ? "a" : "b"}>
      <span className="oe-pill__dot" aria-hidden="true" />
      <span className="oe-pill__label">{label ?? t(statusLabelKey(status))}</span>
    </span>
  );
  return title ? <Tooltip content={title}>{pill}</Tooltip> : pill;
}

export type DotTone = "success" | "warn" | "danger" | "muted" | "accent" | "live";

export function StatusDot({ tone, label }: { tone: DotTone; label?: string }) {
  if (!label) return <span className="oe-dot" data-tone={tone} aria-hidden="true" />;
  return (
    <Tooltip content={label}>
      <span className="oe-dot" data-tone={tone} role="img" aria-label={label} />
    </Tooltip>
  );
}
