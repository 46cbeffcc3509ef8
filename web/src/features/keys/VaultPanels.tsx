// The vault as a whole: connection tests, which key to add, lock and
// auto-lock, the password, the activity log and the reset.
import { useEffect, useId, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText, translateErrorCode } from "../../bridge/errors";
import { formatClockTime, formatDate } from "../../lib/format";
import { useAlive } from "../../lib/poll";
import { Button } from "../../ui/Button";
import { Chip, StatusPill } from "../../ui/Chip";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { Segmented } from "../../ui/controls/Segmented";
import { FactsList, Panel } from "../../ui/Panel";
import { exchangeName } from "../../data/exchange/store";
import type { PingResult } from "../../data/health/types";
import { useDeskContext } from "../../data/workspace/context";
import { cockpitExchange, cockpitServer, vaultActivity } from "./api";
import { ACTIVITY_SHOWN, durationKey, IDLE_CHOICES, passwordChange } from "./form";
import type { VaultEvent } from "../../bridge/records.gen";

interface Probe {
  running: boolean;
  result: PingResult | null;
  at: number | null;
}

function ProbeRow({ label, endpoint, test }: { label: string; endpoint?: string; test: () => Promise<PingResult> }) {
  const { t } = useTranslation();
  const alive = useAlive();
  const [probe, setProbe] = useState<Probe>({ running: false, result: null, at: null });
  const run = async () => {
    setProbe((p) => ({ ...p, running: true }));
    let result: PingResult;
    try {
      const r = await test();
      result = r && typeof r === "object" ? r : { ok: false, latencyMs: null, detail: t("cockpit.error") };
    } catch (err) {
      result = { ok: false, latencyMs: null, detail: errorText(err, t("cockpit.error")) };
    }
    if (alive()) setProbe({ running: false, result, at: Date.now() });
  };
  const r = probe.result;
  return (
    <li className="oe-probe" data-state={r ? (r.ok ? "ok" : "failed") : undefined}>
      <div className="oe-probe__head">
        <strong>{label}</strong>
        {endpoint ? <code className="oe-keys__mono oe-muted">{endpoint}</code> : null}
      </div>
      <div className="oe-probe__line">
        {r ? (
          <span>
            <StatusPill status={r.ok ? "ok" : "down"} label={r.ok ? t("accounts.probeOk") : t("accounts.probeFail")} />
            {typeof r.latencyMs === "number" ? ` · ${Math.round(r.latencyMs)} ms` : null}
          </span>
        ) : null}
        <Button size="xs" variant="secondary" disabled={probe.running} onClick={() => void run()}>
          {probe.running ? t("cockpit.checking") : t("accounts.testConnection")}
        </Button>
      </div>
      {r && !r.ok ? (
        <p className="oe-form__error">
          {translateErrorCode(r.detail ?? "") || t("cockpit.error")} · {probe.at ? formatClockTime(probe.at) : ""}
        </p>
      ) : null}
    </li>
  );
}

export function ConnectionsPanel() {
  const { t } = useTranslation();
  const { vault, catalog, endpoints } = useDeskContext();
  const exchanges = useMemo(() => [...new Set(vault.credentials.map((c) => c.exchangeId))], [vault.credentials]);
  return (
    <Panel title={t("settings.keys.connectionsTitle")}>
      <ul className="oe-probes">
        <ProbeRow label={t("settings.keys.quorvaneApi")} endpoint={endpoints?.apiBase} test={() => cockpitServer()} />
        {exchanges.map((id) => (
          <ProbeRow key={id} label={exchangeName(catalog.exchanges, id)} test={() => cockpitExchange(id)} />
        ))}
      </ul>
      {exchanges.length === 0 ? <p className="oe-note">{t("accounts.noKeyProbe")}</p> : null}
      {endpoints ? (
        <FactsList
          rows={[
            {
              label: t("accounts.binanceOrders"),
              value: (
                <span className="oe-probe__orders">
                  {endpoints.binanceIsProduction ? <Chip>{t("accounts.production")}</Chip> : <Chip tone="warn">{t("accounts.testnetExchange")}</Chip>}{" "}
                  <code className="oe-keys__mono">{endpoints.binanceFuturesBase}</code>
                </span>
              ),
            },
          ]}
        />
      ) : null}
    </Panel>
  );
}

export function RequirementsPanel() {
  const { t } = useTranslation();
  return (
    <Panel title={t("settings.keys.requirementsTitle")}>
      <ul className="oe-keys__requirements">
        <li>{t("settings.keys.requirements.permissions")}</li>
        <li>{t("settings.keys.requirements.checked")}</li>
        <li>{t("settings.keys.requirements.local")}</li>
        <li>{t("settings.keys.requirements.optional")}</li>
      </ul>
    </Panel>
  );
}

export function useDurationText() {
  const { t } = useTranslation();
  return (m: number) => {
    const d = durationKey(m);
    return t(d.key, d.count === undefined ? undefined : { count: d.count });
  };
}

export function VaultPanel() {
  const { t } = useTranslation();
  const { vault } = useDeskContext();
  const duration = useDurationText();
  const [failed, setFailed] = useState(false);
  const idle = vault.status.idleTimeoutMinutes;
  const current = (IDLE_CHOICES as readonly number[]).includes(idle) ? String(idle) : "";
  const act = async (body: () => Promise<void>) => {
    setFailed(false);
    try {
      await body();
    } catch {
      setFailed(true);
    }
  };
  return (
    <Panel
      title={t("accounts.vault")}
      aside={
        <Button size="sm" variant="secondary" disabled={vault.busy} onClick={() => void act(vault.lock)}>
          {vault.busy ? t("vault.locking") : t("vault.lock")}
        </Button>
      }
    >
      <FactsList
        rows={[
          { label: t("accounts.keys"), value: String(vault.credentials.length) },
          { label: t("accounts.storage"), value: t("accounts.storageFact") },
        ]}
      />
      <div className="oe-field oe-keys__autolock">
        <span className="oe-field__label">{t("accounts.autoLock")}</span>
        <Segmented<string>
          label={t("accounts.autoLock")}
          value={current}
          size="sm"
          wrap
          disabled={vault.busy}
          options={IDLE_CHOICES.map((m) => ({ value: String(m), label: duration(m) }))}
          onChange={(v) => void act(() => vault.setIdleMinutes(Number(v)))}
        />
        <span className="oe-field__hint">{t("vault.autoLockHint", { duration: current ? duration(idle) : "—" })}</span>
      </div>
      {failed && vault.error ? (
        <p className="oe-form__error" role="alert">
          {vault.error}
        </p>
      ) : null}
    </Panel>
  );
}

export function ChangePasswordPanel() {
  const { t } = useTranslation();
  const { vault } = useDeskContext();
  const id = useId();
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [outcome, setOutcome] = useState<"done" | "failed" | null>(null);
  const check = passwordChange(current, next, confirm, vault.busy);
  const submit = async () => {
    if (!check.ready) return;
    setOutcome(null);
    try {
      await vault.changePassword(current, next);
      setCurrent("");
      setNext("");
      setConfirm("");
      setOutcome("done");
    } catch {
      setOutcome("failed");
    }
  };
  const field = (key: string, label: string, value: string, set: (v: string) => void, auto: string, hint?: { text: string; warn: boolean }) => (
    <div className="oe-field">
      <label className="oe-field__label" htmlFor={`${id}-${key}`}>
        {label}
      </label>
      <input id={`${id}-${key}`} className="oe-field__input" type="password" autoComplete={auto} value={value} onChange={(e) => set(e.target.value)} />
      {hint ? (
        <span className="oe-field__hint" data-tone={hint.warn ? "warn" : undefined}>
          {hint.text}
        </span>
      ) : null}
    </div>
  );
  return (
    <Panel title={t("vault.changePassword")}>
      <form
        className="oe-form"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        {field("current", t("vault.currentPassword"), current, setCurrent, "current-password")}
        {field("new", t("vault.newPassword"), next, setNext, "new-password", { text: t("vault.passwordHint"), warn: check.short })}
        {field("confirm", t("vault.confirmPassword"), confirm, setConfirm, "new-password", check.mismatch ? { text: t("vault.passwordMismatch"), warn: true } : undefined)}
        <p className="oe-note">{t("vault.noRecoveryWarning")}</p>
        {outcome === "done" ? (
          <p className="oe-note" role="status">
            {t("vault.passwordChanged")}
          </p>
        ) : null}
        {outcome === "failed" && vault.error ? (
          <p className="oe-form__error" role="alert">
            {vault.error}
          </p>
        ) : null}
        <div className="oe-keys__actions">
          <Button size="sm" type="submit" disabled={!check.ready}>
            {vault.busy ? t("vault.changing") : t("vault.changePassword")}
          </Button>
        </div>
      </form>
    </Panel>
  );
}

type ActivityEntry = VaultEvent;

const ACTIONS = new Set(["add", "replace", "rename", "remove", "recheck", "reveal", "revealRefused", "passwordChange", "reset"]);

export function ActivityPanel() {
  const { t } = useTranslation();
  const { vault, catalog } = useDeskContext();
  const alive = useAlive();
  const [entries, setEntries] = useState<ActivityEntry[] | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    vaultActivity()
      .then((list) => {
        if (!alive()) return;
        setEntries(Array.isArray(list) ? list : []);
        setFailed(false);
      })
      .catch(() => alive() && setFailed(true));
  }, [vault.credentials, alive]);
  const when = (at: number) => {
    const d = new Date(at);
    const today = new Date();
    return d.toDateString() === today.toDateString() ? formatClockTime(at) : formatDate(at);
  };
  return (
    <Panel title={t("vault.activity.title")}>
      <p className="oe-note">{t("vault.activity.desc")}</p>
      {failed ? (
        <p className="oe-form__error" role="alert">
          {t("vault.activity.failed")}
        </p>
      ) : entries === null ? null : entries.length === 0 ? (
        <p className="oe-muted">{t("vault.activity.none")}</p>
      ) : (
        <ul className="oe-activity">
          {entries.slice(0, ACTIVITY_SHOWN).map((e, i) => (
            <li key={i} className="oe-activity__item">
              <span className="oe-activity__time">{when(e.at)}</span>
              <span data-tone={e.action === "revealRefused" || e.action === "reset" ? "warn" : undefined}>
                {ACTIONS.has(e.action) ? t(`vault.activity.action.${e.action}`) : e.action}
              </span>
              {e.exchange ? (
                <span className="oe-muted">
                  {exchangeName(catalog.exchanges, e.exchange)}
                  {e.label ? ` · ${e.label}` : ""}
                  {e.from ? ` (${t("vault.activity.was", { label: e.from })})` : ""}
                </span>
              ) : null}
            </li>
          ))}
        </ul>
      )}
    </Panel>
  );
}

export function DangerZone() {
  const { t } = useTranslation();
  const { vault } = useDeskContext();
  const [asking, setAsking] = useState(false);
  const [failed, setFailed] = useState(false);
  return (
    <Panel title={t("accounts.dangerZone")} tone="danger">
      <p className="oe-form__warn">{t("vault.resetWarning")}</p>
      {failed && vault.error ? (
        <p className="oe-form__error" role="alert">
          {vault.error}
        </p>
      ) : null}
      <Button size="sm" variant="danger" disabled={vault.busy} onClick={() => setAsking(true)}>
        {t("accounts.resetVault")}
      </Button>
      <ConfirmDialog
        open={asking}
        danger
        word="RESET"
        busy={vault.busy}
        title={t("accounts.resetVault")}
        body={t("vault.resetWarning")}
        confirmLabel={t("accounts.resetVault")}
        onConfirm={() => {
          setAsking(false);
          setFailed(false);
          vault.reset().catch(() => setFailed(true));
        }}
        onCancel={() => setAsking(false)}
      />
    </Panel>
  );
}
