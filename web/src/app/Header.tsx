// The header line: menu button, the page's heading and actions slots, and the
// global area (live chip, badges, daily stop, alerts bell, checks, account).
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../bridge/errors";
import { liveStopAll } from "../features/bots/api";
import { exchangeReading, serverReading } from "../features/health/checks";
import { ConnectionChecks } from "../features/health/ConnectionChecks";
import { TrendChip } from "../features/trend/TrendViews";
import { exchangeName } from "../features/exchange/store";
import { useDeskContext } from "../features/workspace/context";
import { Link } from "../router/hooks";
import { Button, IconButton } from "../ui/Button";
import { Chip } from "../ui/Chip";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { Tooltip } from "../ui/Tooltip";
import { liveBots, realPositionsOpen } from "./liveRun";

export function LiveRunChip() {
  const { t } = useTranslation();
  const ctx = useDeskContext();
  const [open, setOpen] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [stopping, setStopping] = useState(false);
  const [result, setResult] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    document.addEventListener("pointerdown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  if (!ctx.desk.loaded) return null;
  const bots = liveBots(ctx.desk.status, ctx.strategy.bots, ctx.liveViews);
  const running = bots.filter((b) => b.running).length;
  const look = running > 0 ? "live" : bots.length > 0 ? "idleLive" : "paper";

  const stopAll = async () => {
    setStopping(true);
    try {
      const r = await liveStopAll();
      setResult(t("liveMode.header.stopped", { count: (r?.signalStopped ?? 0) + (r?.strategyStopped ?? 0) }));
    } catch (err) {
      setResult(errorText(err, t("bots.actionFailed")));
    } finally {
      await Promise.all([ctx.desk.refresh(), ctx.refreshLiveViews(), ctx.strategy.refresh()]).catch(() => {});
      setStopping(false);
      setConfirming(false);
    }
  };

  return (
    <div className="oe-livechip" ref={box}>
      <Tooltip content={running > 0 ? t("liveMode.header.tooltip") : t("liveMode.header.tooltipNone")} placement="bottom">
        <button type="button" className="oe-livechip__btn" data-look={look} aria-expanded={open} onClick={() => setOpen((o) => !o)}>
          <span className="oe-livechip__dot" aria-hidden="true" />
          {t("liveMode.header.chip", { count: running })}
        </button>
      </Tooltip>
      {open ? (
        <div className="oe-popover oe-livechip__pop" role="dialog" aria-label={t("liveMode.header.title")}>
          <h2 className="oe-popover__title">{t("liveMode.header.title")}</h2>
          {bots.length === 0 ? (
            <p>{t("liveMode.header.none")}</p>
          ) : (
            <ul className="oe-livechip__list">
              {bots.map((b) => (
                <li key={b.key}>
                  <span>{b.nameKey ? t(b.nameKey) : b.name}</span>
                  <span className="oe-livechip__state">
                    {b.running ? t("liveMode.header.running") : b.needsArming ? t("liveMode.header.needsLive") : t("liveMode.header.stoppedState")}
                  </span>
                </li>
              ))}
            </ul>
          )}
          {realPositionsOpen(ctx.desk.status, ctx.liveViews) ? <p className="oe-note">{t("liveMode.header.positionsStay")}</p> : null}
          {result ? <p role="status">{result}</p> : null}
          <Link to="/guide?s=real-money" onClick={() => setOpen(false)}>
            {t("botCreate.mode.guide")}
          </Link>
          <Button variant="danger" size="sm" disabled={stopping || bots.length === 0} onClick={() => setConfirming(true)}>
            {t("liveMode.header.stopAll")}
          </Button>
        </div>
      ) : null}
      <ConfirmDialog
        open={confirming}
        live
        danger
        busy={stopping}
        title={t("liveMode.header.title")}
        confirmLabel={t("liveMode.header.stopAll")}
        body={
          <>
            <p>{t("liveMode.header.stopAllBody")}</p>
            <Link
              to="/positions?tab=exchange"
              onClick={() => {
                setConfirming(false);
                setOpen(false);
              }}
            >
              {t("liveMode.header.closeWhere")}
            </Link>
          </>
        }
        onConfirm={() => void stopAll()}
        onCancel={() => setConfirming(false)}
      />
    </div>
  );
}

export interface HeaderProps {
  drawer: boolean;
  drawerOpen: boolean;
  onMenu: () => void;
  unread: number;
  alertsOpen: boolean;
  onAlerts: () => void;
  setHeading: (el: HTMLElement | null) => void;
  setActions: (el: HTMLElement | null) => void;
}

export function Header({ drawer, drawerOpen, onMenu, unread, alertsOpen, onAlerts, setHeading, setActions }: HeaderProps) {
  const { t } = useTranslation();
  const ctx = useDeskContext();
  const testnet = ctx.endpoints && ctx.endpoints.binanceIsProduction === false;
  const status = ctx.desk.status;
  const who = ctx.membership.view.email || ctx.membership.view.displayName || "";
  const initial = who ? who.charAt(0).toUpperCase() : "?";
  const account = ctx.accountExchange;
  const t2 = (k: string) => String(t(k));
  const readings = {
    server: serverReading(ctx.health, t2),
    exchange: exchangeReading(ctx.health, account),
  };
  const bellLabel = t("alerts.open", { count: unread });
  return (
    <header className="oe-header">
      {drawer ? (
        <IconButton icon="menu" label={t("nav.openMenu")} aria-expanded={drawerOpen} onClick={onMenu} />
      ) : null}
      <div className="oe-header__heading" ref={setHeading} />
      <div className="oe-header__actions" ref={setActions} />
      <div className="oe-header__global">
        <LiveRunChip />
        {testnet ? (
          <Chip tone="warn" title={t("app.testnetTooltip", { host: ctx.endpoints?.binanceFuturesBase ?? "" })}>
            {t("app.testnetBadge")}
          </Chip>
        ) : null}
        {ctx.desk.loaded && status.venueSandbox ? (
          <Chip tone="warn" title={t("app.sandboxTooltip")}>
            {t("app.sandboxBadge")}
          </Chip>
        ) : null}
        <TrendChip />
        {ctx.desk.loaded && status.killSwitchTripped ? (
          <Link to="/risk" className="oe-header__killswitch">
            {t("nav.killSwitchTripped")}
          </Link>
        ) : null}
        <IconButton icon="bell" label={bellLabel} aria-expanded={alertsOpen} onClick={onAlerts} className="oe-bell">
          {unread > 0 ? <span className="oe-bell__count" aria-hidden="true">{unread}</span> : null}
        </IconButton>
        <ConnectionChecks
          exchangeId={account}
          exchangeName={account ? exchangeName(ctx.catalog.exchanges, account) : null}
          readings={readings}
          checkAtStart
        />
        <Link to="/account" className="oe-header__account" aria-label={`${t("nav.account")} · ${who || "?"}`}>
          <span className="oe-avatar" aria-hidden="true">
            {initial}
          </span>
          {who ? <span className="oe-header__who">{who}</span> : null}
        </Link>
      </div>
    </header>
  );
}
