// The two click-to-check chips: the account exchange and vorloweb.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { errorText, translateErrorCode } from "../../bridge/errors";
import { formatLatency } from "../../lib/format";
import { Tooltip } from "../../ui/Tooltip";
import { cockpitExchange, cockpitServer } from "./api";
import { exchangeChip, serverChip, type CheckState, type ChipState, type ExchangeReading, type ServerReading } from "./checks";
import type { PingResult } from "./types";

export const SERVICE_NAME = "vorloweb";

export interface ConnectionChipProps {
  name: string;
  state: ChipState;
  metric?: string | null;
  detail?: ReactNode;
  onClick?: () => void;
  unavailable?: boolean;
}

export function ConnectionChip({ name, state, metric, detail, onClick, unavailable }: ConnectionChipProps) {
  const text = (
    <>
      <span className="oe-conn__dot" data-state={state} aria-hidden="true" />
      <span className="oe-conn__name">{name}</span>
      {metric ? <span className="oe-conn__metric"> · {metric}</span> : null}
    </>
  );
  const label = metric ? `${name} · ${metric}` : name;
  const chip = onClick ? (
    <button
      type="button"
      className="oe-conn"
      data-state={state}
      aria-label={label}
      aria-busy={state === "checking" || undefined}
      disabled={state === "checking" || unavailable}
      onClick={onClick}
    >
      {text}
    </button>
  ) : (
    <span className="oe-conn" data-state={state} role="status" tabIndex={0} aria-label={label}>
      {text}
    </span>
  );
  return (
    <Tooltip content={detail} placement="bottom" align="end">
      {chip}
    </Tooltip>
  );
}

function useCheck(run: () => Promise<PingResult>): [CheckState, () => void] {
  const { t } = useTranslation();
  const [check, setCheck] = useState<CheckState>({ phase: "idle" });
  const busy = useRef(false);
  const start = useCallback(() => {
    if (busy.current) return;
    busy.current = true;
    setCheck({ phase: "checking" });
    run()
      .then((r) => ({ ok: r?.ok === true, latencyMs: r?.latencyMs ?? null, detail: r?.detail ?? null }))
      .catch((err: unknown) => ({ ok: false, latencyMs: null, detail: errorText(err, t("cockpit.error")) }))
      .then((r) => {
        busy.current = false;
        setCheck({ phase: "done", result: { ...r, atMs: Date.now() } });
      });
  }, [run, t]);
  return [check, start];
}

function Fact({ label, value }: { label: string; value: ReactNode }) {
  return (
    <div className="oe-conn__fact">
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}

export interface ConnectionChecksProps {
  exchangeId: string | null;
  exchangeName?: string | null;
  readings?: { server: ServerReading; exchange: ExchangeReading | null };
  /** Check both at once instead of waiting for a click (the workspace's header). */
  checkAtStart?: boolean;
}

export function ConnectionChecks({ exchangeId, exchangeName, readings, checkAtStart }: ConnectionChecksProps) {
  const { t } = useTranslation();
  const runExchange = useCallback(() => cockpitExchange(exchangeId ?? ""), [exchangeId]);
  const runServer = useCallback(() => cockpitServer(), []);
  const [exCheck, checkExchange] = useCheck(runExchange);
  const [svCheck, checkServer] = useCheck(runServer);

  // Both checks run as soon as the workspace shows them, so the chips do not
  // wait for the first health poll to know the connections.
  const checkedServer = useRef(false);
  useEffect(() => {
    if (!checkAtStart || checkedServer.current) return;
    checkedServer.current = true;
    checkServer();
  }, [checkAtStart, checkServer]);
  const checkedExchange = useRef<string | null>(null);
  useEffect(() => {
    if (!checkAtStart || !exchangeId || checkedExchange.current === exchangeId) return;
    checkedExchange.current = exchangeId;
    checkExchange();
  }, [checkAtStart, exchangeId, checkExchange]);

  const lastCheck = (c: CheckState) => {
    if (c.phase !== "done") return null;
    const detail = c.result.detail ? translateErrorCode(c.result.detail) : "";
    const latency = c.result.latencyMs !== null ? formatLatency(c.result.latencyMs) : null;
    return <Fact label={t("cockpit.lastCheck")} value={[detail, latency].filter(Boolean).join(" · ")} />;
  };

  const ex = exchangeChip(exchangeId, readings?.exchange ?? null, exCheck);
  const exName = exchangeId ? (exchangeName ?? exchangeId) : t("cockpit.exchange");
  const exMetric = ex.metricKey ? t(ex.metricKey) : ex.latencyMs !== null ? formatLatency(ex.latencyMs) : null;
  const exReadingLatency = readings?.exchange?.latencyMs ?? null;
  const exDetail = (
    <div className="oe-conn__tip">
      <strong>{exName}</strong>
      <dl>
        {exReadingLatency !== null ? <Fact label={t("statusbar.latency")} value={formatLatency(exReadingLatency)} /> : null}
        {lastCheck(exCheck)}
        {!exchangeId ? <Fact label={t("cockpit.exchangeKey")} value={t("cockpit.none")} /> : null}
      </dl>
      {exchangeId ? <p>{t("cockpit.clickToCheck")}</p> : null}
    </div>
  );

  const sv = serverChip(readings?.server ?? null, svCheck);
  const svMetric = sv.metricKey ? t(sv.metricKey) : sv.latencyMs !== null ? formatLatency(sv.latencyMs) : sv.label;
  const svDetail = (
    <div className="oe-conn__tip">
      <strong>{SERVICE_NAME}</strong>
      <dl>
        {readings ? <Fact label={t("cockpit.server")} value={readings.server.label} /> : null}
        {readings?.server.latencyMs != null ? <Fact label={t("statusbar.latency")} value={formatLatency(readings.server.latencyMs)} /> : null}
        {lastCheck(svCheck)}
      </dl>
      <p>{t("cockpit.clickToCheck")}</p>
    </div>
  );

  return (
    <div className="oe-conns" role="group" aria-label={t("cockpit.title")}>
      <ConnectionChip
        name={exName}
        state={ex.state}
        metric={exMetric}
        detail={exDetail}
        onClick={exchangeId ? checkExchange : undefined}
      />
      <ConnectionChip name={SERVICE_NAME} state={sv.state} metric={svMetric} detail={svDetail} onClick={checkServer} />
    </div>
  );
}
