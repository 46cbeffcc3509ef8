// The money a bot puts at risk, and the dialog that arms it only after the
// user types LIVE.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { formatNumber, formatUsdt } from "../../lib/format";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { FactsList, type FactRow } from "../../ui/Panel";
import { exchangeName } from "../../data/exchange/store";
import { useOptionalDeskContext } from "../../data/workspace/context";
import { isTestnetBuild, orderTargetText } from "./rules";
import type { LiveTerms } from "./types";

export const LIVE_WORD = "LIVE";

/** Where the venue's orders go, worded for this build and the status. */
export function useOrderTarget(venue: string): string {
  const ctx = useOptionalDeskContext();
  const status = ctx?.desk.status;
  return orderTargetText({
    venue,
    venueName: exchangeName(ctx?.catalog.exchanges ?? null, venue),
    testnet: !!status && isTestnetBuild(ctx.desk.loaded, status),
    sandbox: status?.venueSandbox === true,
  });
}

export interface LiveTermsTableProps {
  terms: LiveTerms;
  /** The page's own rows, shown before the pilot. */
  extraRows?: readonly FactRow[];
  /** The order target sentence; worded from the workspace when not given. */
  target?: string;
}

export function LiveTermsTable({ terms, extraRows, target }: LiveTermsTableProps) {
  const { t } = useTranslation();
  const fromDesk = useOrderTarget(terms.venue);
  const margin = terms.maxPositionMarginUsdt;
  const rows: FactRow[] = [
    { label: t("liveMode.terms.orders"), value: target ?? fromDesk },
    {
      label: t("liveMode.terms.atRisk"),
      value: formatUsdt(terms.marginAtRiskUsdt),
      tone: "danger",
      info: t("liveMode.terms.atRiskInfo"),
    },
    {
      label: t("liveMode.terms.largest"),
      value:
        typeof margin === "number"
          ? t("liveMode.terms.largestMargin", { notional: formatUsdt(terms.maxNotionalUsdt), margin: formatUsdt(margin) })
          : formatUsdt(terms.maxNotionalUsdt),
      info: t("liveMode.terms.largestInfo"),
    },
    { label: t("liveMode.terms.leverage"), value: t("liveMode.terms.leverageValue", { value: formatNumber(terms.leverage) }) },
  ];
  if (terms.positions > 1) rows.push({ label: t("liveMode.terms.positions"), value: formatNumber(terms.positions) });
  rows.push(...(extraRows ?? []));
  rows.push({
    label: t("liveMode.terms.pilot"),
    value: t("liveMode.terms.pilotValue", { count: terms.pilotCount, cap: formatUsdt(terms.pilotNotionalUsdt, 0) }),
  });
  return (
    <div className="oe-liveterms">
      <FactsList rows={rows} />
    </div>
  );
}

export interface LiveTermsDialogProps {
  /** The terms to confirm; the dialog is open only while they are given. */
  terms: LiveTerms | null;
  title: ReactNode;
  note?: ReactNode;
  confirmLabel: ReactNode;
  busy?: boolean;
  extraRows?: readonly FactRow[];
  target?: string;
  /** The typed word, trimmed: the caller sends it as the command's confirmation. */
  onConfirm: (confirmation: string) => void;
  onCancel: () => void;
}

export function LiveTermsDialog({ terms, title, note, confirmLabel, busy, extraRows, target, onConfirm, onCancel }: LiveTermsDialogProps) {
  return (
    <ConfirmDialog
      open={terms !== null}
      live
      danger
      word={LIVE_WORD}
      title={title}
      body={
        terms ? (
          <>
            <LiveTermsTable terms={terms} extraRows={extraRows} target={target} />
            {note ? <p className="oe-note">{note}</p> : null}
          </>
        ) : null
      }
      confirmLabel={confirmLabel}
      busy={busy}
      onConfirm={(typed) => onConfirm(typed.trim())}
      onCancel={onCancel}
    />
  );
}
