// "Live readiness": the read-only pre-flight for one venue, each failing
// check linked to where it is fixed.
import { useCallback, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { livePreflight } from "../../bridge/commands.gen";
import { catalogueKey, rawErrorText, splitCode, translateErrorCode } from "../../bridge/errors";
import { DASH, formatClockTime } from "../../lib/format";
import { useAlive } from "../../lib/poll";
import { Link } from "../../router/hooks";
import { Button } from "../../ui/Button";
import { StatusPill } from "../../ui/Chip";
import { DataTable, type Column } from "../../ui/controls/DataTable";
import { Panel } from "../../ui/Panel";
import { exchangeName } from "../../data/exchange/store";
import { useDeskContext } from "../../data/workspace/context";
import { shownNumbersIn } from "../../i18n";
import { fixLinkOf, preflightCodeText, preflightVenues, VERDICT_STATUS } from "./codes";
import type { Check, Preflight } from "./types";

/** A failed run's text: the pre-flight's own code text, else the error's translation. */
function failureText(err: unknown, exchange: string): string {
  const raw = rawErrorText(err, "preflightFailed");
  return catalogueKey("preflight.codes.", splitCode(raw).code) ? preflightCodeText(raw, exchange) : translateErrorCode(raw);
}

export function PreflightPanel() {
  const { t } = useTranslation();
  const { vault, catalog } = useDeskContext();
  const venues = useMemo(() => preflightVenues(vault.credentials), [vault.credentials]);
  const [chosen, setChosen] = useState<string | null>(null);
  const venue = chosen && venues.includes(chosen) ? chosen : (venues[0] ?? "binance");
  const exchange = exchangeName(catalog.exchanges, venue);
  const [result, setResult] = useState<Preflight | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const alive = useAlive();

  const run = useCallback(async () => {
    setRunning(true);
    setError(null);
    try {
      const p = await livePreflight({ venue });
      if (alive()) setResult(p);
    } catch (err) {
      if (alive()) setError(failureText(err, exchange));
    } finally {
      if (alive()) setRunning(false);
    }
  }, [venue, exchange, alive]);

  useEffect(() => {
    void run();
    // Runs when shown and when the venue changes; "Check now" asks again.
  }, [venue]);

  const shownExchange = result ? exchangeName(catalog.exchanges, result.venue) : exchange;
  const columns: Column<Check>[] = [
    {
      id: "result",
      header: t("preflight.result"),
      width: "1%",
      cell: (c) => <StatusPill status={VERDICT_STATUS[c.verdict] ?? "error"} label={t(`preflight.verdict.${c.verdict}`)} />,
    },
    { id: "check", header: t("preflight.check"), keep: true, cell: (c) => t(`preflight.checks.${c.id}`, { exchange: shownExchange, defaultValue: c.id }) },
    { id: "value", header: t("preflight.value"), numeric: true, priority: 2, cell: (c) => (c.value == null ? DASH : shownNumbersIn(c.value)) },
    {
      id: "detail",
      header: t("preflight.detail"),
      wrap: true,
      cell: (c) => {
        const fix = fixLinkOf(c.id, c.verdict);
        return (
          <>
            {preflightCodeText(c.code, shownExchange)}
            {fix ? (
              <>
                {" · "}
                <Link to={fix}>{t("preflight.fix")}</Link>
              </>
            ) : null}
          </>
        );
      },
    },
  ];

  const overall = result ? (
    <StatusPill status={VERDICT_STATUS[result.overall] ?? "error"} label={t(`preflight.overall.${result.overall}`)} />
  ) : null;

  return (
    <Panel title={t("preflight.title")} aside={overall}>
      <div className="oe-toolbar oe-preflight__bar">
        {venues.length >= 2 ? (
          <label className="oe-preflight__venue">
            <span>{t("preflight.exchange")}</span>
            <select className="oe-field__input" value={venue} disabled={running} onChange={(e) => setChosen(e.target.value)}>
              {venues.map((id) => (
                <option key={id} value={id}>
                  {exchangeName(catalog.exchanges, id)}
                </option>
              ))}
            </select>
          </label>
        ) : null}
        <Button size="sm" variant="secondary" disabled={running} onClick={() => void run()}>
          {running ? t("preflight.running") : t("preflight.run")}
        </Button>
        {result ? <span className="oe-muted">{t("preflight.checkedAt", { time: formatClockTime(result.checkedAtMs) })}</span> : null}
      </div>
      {error ? (
        <p className="oe-note" data-tone="error" role="alert">
          {error}
        </p>
      ) : null}
      {result ? <DataTable label={t("preflight.title")} compact columns={columns} rows={result.checks} rowKey={(c) => c.id} /> : null}
      <p className="oe-note">{t("preflight.note")}</p>
    </Panel>
  );
}
