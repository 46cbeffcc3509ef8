// The status bar: exchanges, vorloweb, BTC, the vault and the version.
import { useTranslation } from "react-i18next";
import { exchangeSummary, idleDuration, serverLatency, serverTone, SERVER_LABEL_KEY } from "../features/health/checks";
import { SERVICE_NAME } from "../features/health/ConnectionChecks";
import type { HealthLevel } from "../data/health/types";
import { useDeskContext } from "../data/workspace/context";
import { formatLatency, formatPrice } from "../lib/format";
import { StatusDot, type DotTone } from "../ui/Chip";
import { Tooltip } from "../ui/Tooltip";

const LEVEL_DOT: Record<HealthLevel, DotTone> = { ok: "success", warn: "warn", down: "danger", unknown: "muted" };
const LEVEL_KEY: Record<HealthLevel, string> = {
  ok: "health.statusOk",
  warn: "health.statusWarn",
  down: "health.statusDown",
  unknown: "health.statusUnknown",
};

export function StatusBar({ narrow }: { narrow: boolean }) {
  const { t } = useTranslation();
  const ctx = useDeskContext();
  const snap = ctx.health;

  let exchanges;
  if (!snap) exchanges = <span>{t("statusbar.connecting")}</span>;
  else {
    const sum = exchangeSummary(snap);
    const tip = (
      <ul className="oe-statusbar__tip">
        {(snap.exchanges ?? []).map((e) => (
          <li key={e.id}>
            {e.name || e.id}: {t(LEVEL_KEY[e.level] ?? LEVEL_KEY.unknown)}
            {typeof e.latencyMs === "number" ? ` · ${formatLatency(e.latencyMs)}` : ""}
          </li>
        ))}
      </ul>
    );
    exchanges = (
      <Tooltip content={sum.total ? tip : null} placement="top" align="start">
        <span className="oe-statusbar__item" tabIndex={0}>
          <StatusDot tone={LEVEL_DOT[sum.worst]} />
          {t("statusbar.exchanges", { count: sum.total })}
          {!narrow && sum.maxLatencyMs !== null ? <span className="oe-statusbar__metric">{t("statusbar.maxLatency", { value: formatLatency(sum.maxLatencyMs) })}</span> : null}
        </span>
      </Tooltip>
    );
  }

  const tone = serverTone(snap);
  const latency = serverLatency(snap);
  const serverLabel = t(SERVER_LABEL_KEY[tone]);
  const server = (
    <Tooltip
      content={
        <dl className="oe-statusbar__tip">
          <dt>{t("cockpit.server")}</dt>
          <dd>{serverLabel}</dd>
          {latency !== null ? (
            <>
              <dt>{t("statusbar.latency")}</dt>
              <dd>{formatLatency(latency)}</dd>
            </>
          ) : null}
        </dl>
      }
      placement="top"
    >
      <span className="oe-statusbar__item" tabIndex={0}>
        <StatusDot tone={tone} />
        {SERVICE_NAME}
        {latency !== null ? (!narrow ? <span className="oe-statusbar__metric">{formatLatency(latency)}</span> : null) : <span className="oe-statusbar__metric">{serverLabel}</span>}
      </span>
    </Tooltip>
  );

  const price = snap?.btc?.price;
  const btc = (
    <span className="oe-statusbar__item">
      BTC <span className="oe-num">{typeof price === "number" && Number.isFinite(price) && price > 0 ? formatPrice(price) : t("statusbar.priceUnavailable")}</span>
    </span>
  );

  const unlocked = ctx.vault.status.state === "unlocked";
  const idle = ctx.vault.status.idleTimeoutMinutes;
  let autoLock: string | null = null;
  if (idle > 0 && ctx.vault.credentials.length > 0) {
    const d = idleDuration(idle);
    autoLock = t("statusbar.autoLock", { duration: t(d.key, d.count !== undefined ? { count: d.count } : undefined) });
  }
  const vault = (
    <Tooltip content={autoLock} placement="top" align="end">
      <span className="oe-statusbar__item" tabIndex={autoLock ? 0 : undefined}>
        <StatusDot tone={unlocked ? "success" : "warn"} />
        {unlocked ? t("health.vaultUnlocked") : t("health.vaultLocked")}
      </span>
    </Tooltip>
  );

  return (
    <footer className="oe-statusbar" aria-label={t("statusbar.label")}>
      {exchanges}
      <span className="oe-statusbar__sep" aria-hidden="true" />
      {server}
      {!narrow ? (
        <>
          <span className="oe-statusbar__sep" aria-hidden="true" />
          {btc}
        </>
      ) : null}
      <span className="oe-statusbar__spacer" />
      {!narrow ? (
        <>
          {vault}
          {ctx.version ? (
            <>
              <span className="oe-statusbar__sep" aria-hidden="true" />
              <span className="oe-statusbar__item">v{ctx.version}</span>
            </>
          ) : null}
        </>
      ) : null}
    </footer>
  );
}
