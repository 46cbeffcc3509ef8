// The TradingView tab of Settings: the webhook URL, receive and execute,
// the offline notice, a how-to, the message builder and the recent alerts.
import { useCallback, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import * as gen from "../../bridge/commands.gen";
import { errorText, translateErrorCode } from "../../bridge/errors";
import { useEvent } from "../../bridge/useEvent";
import { DASH, formatClockTime, formatLatency, formatNumber, formatPrice, formatSignedPercent } from "../../lib/format";
import { useAlive, usePoll } from "../../lib/poll";
import { Link } from "../../router/hooks";
import { navigate } from "../../router/router";
import { Button } from "../../ui/Button";
import { Chip, LiveChip, PaperChip, StatusPill } from "../../ui/Chip";
import { DataTable } from "../../ui/controls/DataTable";
import { Switch } from "../../ui/controls/Switch";
import { FactsList, Panel, type FactRow } from "../../ui/Panel";
import { isLiveConfig } from "../bots/rows";
import { useDeskContext } from "../workspace/context";
import { CodeBox } from "./copy";
import { MessageBuilder } from "./MessageBuilder";
import { isGoodOutcome, outcomeText } from "./outcome";
import { linkStateOf, prefsFor, URL_PILL, urlState, type TvResult, type TvStatus } from "./types";

export const TV_EVERY_MS = 10_000;

const qty = (v: number | null | undefined) => (typeof v === "number" && Number.isFinite(v) ? formatNumber(v, { maximumFractionDigits: 6 }) : null);

export function botCell(r: TvResult, t: (k: string) => string): string {
  if (r.botName) return r.botName === "spot" ? t("bots.kind.spot") : r.botName;
  if (r.bot === "spot") return t("bots.kind.spot");
  if (r.bot) return t("bots.kind.tradingview");
  return DASH;
}

function ResultsPanel({ results }: { results: TvResult[] }) {
  const { t } = useTranslation();
  const now = Date.now();
  return (
    <Panel title={t("settings.tv.resultsTitle")}>
      <DataTable<TvResult>
        label={t("settings.tv.resultsTitle")}
        rows={results}
        rowKey={(r) => r.eventId}
        compact
        breakpoints={[560, 720]}
        empty={t("settings.tv.resultsEmpty")}
        columns={[
          { id: "time", header: t("settings.tv.col.time"), keep: true, cell: (r) => formatClockTime(r.receivedAt ?? r.handledAt, now) },
          {
            id: "action",
            header: t("settings.tv.col.action"),
            cell: (r) => (
              <span className="oe-tvresults__action">
                {r.strategy ?? (r.action ? t(`settings.tv.action.${r.action}`, { defaultValue: r.action }) : DASH)}
                {r.test ? <Chip tone="warn">{t("settings.tv.test")}</Chip> : null}
              </span>
            ),
          },
          { id: "symbol", header: t("settings.tv.col.symbol"), keep: true, cell: (r) => r.symbol ?? DASH },
          {
            id: "bot",
            header: t("settings.tv.col.bot"),
            priority: 3,
            cell: (r) => (
              <span className="oe-tvresults__bot">
                {botCell(r, t)}
                {r.botName ? r.mode === "live" ? <LiveChip /> : <PaperChip /> : null}
              </span>
            ),
          },
          {
            id: "outcome",
            header: t("settings.tv.col.outcome"),
            keep: true,
            wrap: true,
            tone: (r) => (isGoodOutcome(r.outcome) ? undefined : "down"),
            cell: (r) => outcomeText(r.outcome),
          },
          {
            id: "qty",
            header: t("settings.tv.col.qty"),
            headerTip: t("settings.tv.col.qtyTip"),
            numeric: true,
            priority: 3,
            cell: (r) => {
              const a = qty(r.requestedQty);
              const b = qty(r.filledQty);
              return a === null && b === null ? DASH : `${a ?? DASH} / ${b ?? DASH}`;
            },
          },
          { id: "fill", header: t("settings.tv.col.fill"), numeric: true, priority: 2, cell: (r) => (r.avgFill == null ? DASH : formatPrice(r.avgFill)) },
          {
            id: "slippage",
            header: t("settings.tv.col.slippage"),
            headerTip: t("settings.tv.col.slippageTip"),
            numeric: true,
            tone: (r) => (typeof r.slippagePct === "number" && r.slippagePct > 0 ? "down" : undefined),
            cell: (r) => (r.slippagePct == null ? DASH : formatSignedPercent(r.slippagePct, 2)),
          },
          {
            id: "latency",
            header: t("settings.tv.col.latency"),
            headerTip: t("settings.tv.col.latencyTip"),
            numeric: true,
            cell: (r) => (r.latencyMs == null ? DASH : formatLatency(r.latencyMs)),
          },
        ]}
      />
    </Panel>
  );
}

export function TvLinkTab() {
  const { t } = useTranslation();
  const { desk } = useDeskContext();
  const alive = useAlive();
  const [status, setStatus] = useState<TvStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [shownUrl, setShownUrl] = useState<string | null>(null);
  const [testNote, setTestNote] = useState(false);
  const hasStatus = useRef(false);

  const apply = useCallback((s: unknown) => {
    if (s && typeof s === "object") {
      hasStatus.current = true;
      setStatus(s as TvStatus);
    }
  }, []);

  usePoll(
    async (isAlive) => {
      try {
        const s = await gen.tvStatus();
        if (isAlive()) apply(s);
      } catch (err) {
        if (isAlive()) setError(errorText(err, t("settings.tv.failed")));
      }
    },
    TV_EVERY_MS,
    "after",
  );

  useEvent("tvlink:result", () => {
    if (!hasStatus.current) return;
    gen
      .tvResults()
      .then((list) => alive() && Array.isArray(list) && setStatus((s) => (s ? { ...s, results: list } : s)))
      .catch(() => {});
  });

  const act = async (body: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    setTestNote(false);
    try {
      await body();
    } catch (err) {
      if (alive()) setError(errorText(err, t("settings.tv.failed")));
    } finally {
      if (alive()) setBusy(false);
    }
  };

  const create = () =>
    act(async () => {
      setShownUrl(null);
      const r = await gen.tvCreateUrl();
      if (alive() && r && typeof r.url === "string") setShownUrl(r.url);
      apply(await gen.tvStatus());
    });
  const revoke = () =>
    act(async () => {
      setShownUrl(null);
      apply(await gen.tvRevoke());
    });
  const sendTest = () =>
    act(async () => {
      apply(await gen.tvSendTest());
      if (alive()) setTestNote(true);
    });
  const setPrefs = (which: "receive" | "execute", on: boolean) =>
    act(async () => {
      if (!status) return;
      apply(await gen.tvSetPrefs({ prefs: prefsFor(status.prefs, which, on) }));
    });
  const setNotice = (on: boolean) => act(async () => apply(await gen.tvSetNotice({ notifyOffline: on })));

  const errorLine = error ? (
    <p className="oe-form__error" role="alert">
      {error}
    </p>
  ) : null;

  if (!status)
    return (
      <div className="oe-settings__tab">
        <Panel title={t("settings.tv.urlTitle")}>{errorLine ?? <p className="oe-panel__text">{t("workspace.loading")}</p>}</Panel>
      </div>
    );

  const state = urlState(status);
  const server = status.server;
  const active = state === "active";
  const receive = status.prefs?.receive === true;
  const when = (v: number | null | undefined) => (typeof v === "number" && v > 0 ? formatClockTime(v) : t("settings.tv.never"));

  const config = desk.status.tradingview ?? null;
  const botLive = isLiveConfig(config);
  const running = desk.status.tradingviewRunning === true;
  const telegramLinked = status.notice?.telegram === "linked";
  const link = linkStateOf(status);
  const botName = config && typeof config.tv === "object" && config.tv && typeof (config.tv as { name?: unknown }).name === "string" ? (config.tv as { name: string }).name : null;

  const urlPanel = (
    <Panel title={t("settings.tv.urlTitle")} aside={<StatusPill status={URL_PILL[state]} label={t(`settings.tv.state.${state}`)} />}>
      {state === "signedOut" ? (
        <>
          <p className="oe-panel__text">{t("settings.tv.signedOut")}</p>
          <Button size="sm" onClick={() => navigate("/account")}>
            {t("settings.tv.signIn")}
          </Button>
        </>
      ) : state === "unknown" ? (
        <p className="oe-form__error">{translateErrorCode(status.serverError ?? "tvBadResponse")}</p>
      ) : (
        <div className="oe-tvurl">
          {active && server ? (
            <FactsList
              rows={[
                { label: t("settings.tv.created"), value: server.createdAt ? formatClockTime(server.createdAt) : DASH },
                { label: t("settings.tv.lastReceived"), value: when(server.lastReceivedAt) },
                { label: t("settings.tv.received24h"), value: formatNumber(server.received24h ?? 0) },
                { label: t("settings.tv.notRead"), value: formatNumber(server.pending ?? 0) },
              ]}
            />
          ) : (
            <p className="oe-panel__text">{t("settings.tv.noUrl")}</p>
          )}
          {shownUrl ? (
            <div className="oe-tvurl__once">
              <CodeBox text={shownUrl} copyLabel={t("settings.tv.copyUrl")} />
              <p className="oe-panel__note">{t("settings.tv.shownOnce")}</p>
            </div>
          ) : null}
          <div className="oe-row">
            <Button size="sm" variant={active ? "secondary" : "primary"} disabled={busy} onClick={() => void create()}>
              {t(active ? "settings.tv.rotate" : "settings.tv.create")}
            </Button>
            {active ? (
              <Button size="sm" variant="danger" disabled={busy} onClick={() => void revoke()}>
                {t("settings.tv.revoke")}
              </Button>
            ) : null}
          </div>
          {active ? (
            <>
              <p className="oe-panel__note">{t("settings.tv.rotateNote")}</p>
              <div className="oe-row">
                <Button size="sm" variant="secondary" disabled={busy || !receive} onClick={() => void sendTest()}>
                  {t("settings.tv.sendTest")}
                </Button>
              </div>
              {!receive ? <p className="oe-panel__note">{t("settings.tv.testNeedsReceive")}</p> : null}
              {testNote ? (
                <p className="oe-note" role="status">
                  {t("settings.tv.testSent")}
                </p>
              ) : null}
            </>
          ) : null}
          <p className="oe-panel__note">{t("settings.tv.paidPlan")}</p>
        </div>
      )}
    </Panel>
  );

  const linkParts = [t(`settings.tv.linkState.${link}`)];
  if (status.transport) linkParts.push(t(`settings.tv.transport.${status.transport}`));
  if (status.transport === "poll" && status.streamError) linkParts.push(t("settings.tv.streamFailed", { reason: translateErrorCode(status.streamError) }));
  const facts: FactRow[] = [
    {
      label: t("settings.tv.bot"),
      value: config ? (
        <Link to="/bots/tradingview">
          {`${botName ?? t("bots.kind.tradingview")} · ${t(running ? "settings.tv.botRunning" : "settings.tv.botStopped")}`}
        </Link>
      ) : (
        <Link to="/bots/tradingview">{t("settings.tv.botNone")}</Link>
      ),
      tone: config ? undefined : "warn",
    },
    { label: t("settings.tv.link"), value: linkParts.join(" · "), tone: link === "offline" ? "danger" : link === "off" ? "muted" : undefined },
    { label: t("settings.tv.lastSeen"), info: t("settings.tv.lastSeenInfo"), value: when(server?.lastSeenAt) },
    { label: t("settings.tv.lastRead"), value: when(status.lastPollAt) },
  ];
  if (status.pending > 0) facts.push({ label: t("settings.tv.pendingOrders"), value: formatNumber(status.pending), tone: "danger" });
  if (status.lastError) facts.push({ label: t("settings.tv.lastError"), value: translateErrorCode(status.lastError), tone: "danger" });
  const locked = busy || !status.signedIn;

  const alertsPanel = (
    <Panel title={t("settings.tv.alertsTitle")} aside={config ? botLive ? <LiveChip /> : <PaperChip /> : null}>
      <FactsList rows={facts} />
      <div className="oe-tvswitches">
        <Switch
          label={t("settings.tv.receive")}
          description={`${t("settings.tv.receiveDesc")} ${t("settings.tv.receiveTakesExecute")}`}
          checked={receive}
          disabled={locked}
          onChange={(v) => void setPrefs("receive", v)}
        />
        <Switch
          label={t("settings.tv.execute")}
          description={`${t(botLive ? "settings.tv.executeDescLive" : "settings.tv.executeDesc")} ${t("settings.tv.executeTakesReceive")}`}
          checked={status.prefs?.execute === true}
          disabled={locked}
          onChange={(v) => void setPrefs("execute", v)}
        />
        <Switch
          label={t("settings.tv.notice")}
          description={telegramLinked ? t("settings.tv.noticeDesc", { s: status.notice?.offlineAfterS ?? 0 }) : t("settings.tv.noticeNoTelegram")}
          checked={status.notice?.notifyOffline === true}
          disabled={locked || !status.notice || !telegramLinked}
          onChange={(v) => void setNotice(v)}
        />
      </div>
      {botLive && telegramLinked && !status.noticeTouched ? <p className="oe-panel__note">{t("settings.tv.noticeDefault")}</p> : null}
    </Panel>
  );

  const howPanel = (
    <Panel title={t("settings.tv.howTitle")}>
      <ol className="oe-tvhow">
        <li>{t("settings.tv.step1")}</li>
        <li>{t("settings.tv.step2")}</li>
        <li>{t("settings.tv.step3")}</li>
      </ol>
      <p className="oe-panel__note">{t("settings.tv.twoFactor")}</p>
      <ul className="oe-tvfields">
        {(["action", "symbol", "levels", "pct", "bot", "size", "stale"] as const).map((k) => (
          <li key={k}>{t(`settings.tv.field.${k}`, { ticker: "{{ticker}}" })}</li>
        ))}
      </ul>
    </Panel>
  );

  return (
    <div className="oe-settings__tab">
      {urlPanel}
      {errorLine}
      {alertsPanel}
      {howPanel}
      <MessageBuilder />
      <ResultsPanel results={Array.isArray(status.results) ? status.results : []} />
    </div>
  );
}
