// The Telegram panel at the end of the Notifications tab: where trading events
// are sent (the official bot, linked by a code, or the user's own bot, linked
// by "/start" with a code), which categories go, and the own bot's commands.
import { useCallback, useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import * as gen from "../../bridge/commands.gen";
import { errorText, translateErrorCode } from "../../bridge/errors";
import { formatClockTime } from "../../lib/format";
import { useAlive, usePoll } from "../../lib/poll";
import { textContext } from "../../platform";
import { Button } from "../../ui/Button";
import { StatusPill } from "../../ui/Chip";
import { Switch } from "../../ui/controls/Switch";
import { ChoiceField } from "../../ui/form/ChoiceField";
import { FactsList, Panel, type FactRow } from "../../ui/Panel";
import { copyText } from "../tvlink/copy";
import {
  atName,
  OFFICIAL_PILL,
  officialState,
  OWN_PILL,
  ownState,
  pollEvery,
  prefsWith,
  TG_CATEGORIES,
  type TelegramStatus,
  type TgMode,
  type TgPrefs,
} from "./types";

function CodeCopy({ code }: { code: string }) {
  const { t } = useTranslation();
  const [state, setState] = useState<"idle" | "copied" | "failed">("idle");
  // A new code starts with a plain "Copy code" again.
  useEffect(() => setState("idle"), [code]);
  return (
    <Button size="sm" variant="secondary" onClick={() => void copyText(code).then((ok) => setState(ok ? "copied" : "failed"))}>
      {t(state === "copied" ? "settings.telegram.codeCopied" : state === "failed" ? "settings.telegram.copyFailed" : "settings.telegram.copyCode")}
    </Button>
  );
}

function Categories({ prefs, disabled, onChange }: { prefs: TgPrefs; disabled: boolean; onChange: (p: TgPrefs) => void }) {
  const { t } = useTranslation();
  return (
    <>
      <Switch
        label={t("settings.telegram.notifications")}
        description={t("settings.telegram.notificationsDesc")}
        checked={prefs.enabled}
        disabled={disabled}
        onChange={(v) => onChange(prefsWith(prefs, { enabled: v }))}
      />
      {TG_CATEGORIES.map((c) => (
        <Switch
          key={c}
          label={t(`alerts.category.${c}`)}
          description={t(`settings.telegram.desc.${c}`)}
          checked={prefs.categories[c] !== false}
          disabled={disabled || !prefs.enabled}
          onChange={(v) => onChange(prefsWith(prefs, { category: c, on: v }))}
        />
      ))}
    </>
  );
}

export function TelegramPanel() {
  const { t } = useTranslation();
  const alive = useAlive();
  const [status, setStatus] = useState<TelegramStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [token, setToken] = useState("");

  const apply = useCallback((s: unknown) => {
    if (s && typeof s === "object" && "official" in s && "prefs" in s) setStatus(s as TelegramStatus);
  }, []);
  const failed = t("settings.telegram.failed");

  const read = async (isAlive: () => boolean) => {
    try {
      const s = await gen.telegramStatus();
      if (isAlive()) apply(s);
    } catch (err) {
      if (isAlive()) setError(errorText(err, failed));
    }
  };
  // The first read; the timer below takes over once the status says what to wait for.
  useEffect(() => {
    void read(alive);
  }, []);
  const every = status ? pollEvery(status) : null;
  const started = useRef(false);
  usePoll(
    async (isAlive) => {
      // The rhythm's very first call would repeat the read just made.
      if (!started.current) {
        started.current = true;
        return;
      }
      await read(isAlive);
    },
    every ?? 15_000,
    "after",
    every !== null,
  );

  const act = async (body: () => Promise<unknown>, done?: string) => {
    setBusy(true);
    setError(null);
    setNote(null);
    try {
      apply(await body());
      if (done && alive()) setNote(done);
    } catch (err) {
      if (alive()) setError(errorText(err, failed));
    } finally {
      if (alive()) setBusy(false);
    }
  };

  const errorLine = error ? (
    <p className="oe-form__error" role="alert">
      {error}
    </p>
  ) : null;

  if (!status)
    return (
      <Panel title={t("settings.telegram.title")}>{errorLine ?? <p className="oe-panel__text">{t("settings.telegram.loading")}</p>}</Panel>
    );

  const o = status.official;
  const official = status.mode === "official";
  const oState = officialState(o);
  const own = ownState(status);
  const when = (v: number | null | undefined) => (typeof v === "number" && v > 0 ? formatClockTime(v) : t("settings.telegram.never"));
  const setPrefs = (p: TgPrefs) => void act(() => gen.telegramSetPrefs({ prefs: p }));
  const setMode = (m: TgMode) => {
    if (m !== status.mode) void act(() => gen.telegramSetMode({ mode: m }));
  };
  const sendTest = () => void act(() => gen.telegramTest(), t("settings.telegram.testSent"));
  const saveToken = (e: FormEvent) => {
    e.preventDefault();
    if (!token.trim()) return;
    void act(async () => {
      const s = await gen.telegramSetToken({ token });
      if (alive()) setToken("");
      return s;
    });
  };

  const lastError: FactRow[] = status.lastError ? [{ label: t("settings.telegram.lastError"), value: translateErrorCode(status.lastError), tone: "danger" }] : [];
  const commandsRow = (checked: boolean, disabled: boolean, desc: string, onChange?: (v: boolean) => void) => (
    <Switch
      label={t("settings.telegram.commands")}
      description={desc}
      checked={checked}
      disabled={disabled}
      onChange={(v) => onChange?.(v)}
    />
  );

  let body: ReactNode;
  let actions: ReactNode = null;
  if (official) {
    const bot = atName(o.bot);
    const linked = o.linked && !o.blocked;
    const facts: FactRow[] = [
      { label: t("settings.telegram.bot"), value: bot },
      linked
        ? { label: t("settings.telegram.chat"), value: o.chatLabel ?? t("settings.telegram.linkedNoName") }
        : { label: t("settings.telegram.chat"), value: t("settings.telegram.notConnected"), tone: "warn" },
    ];
    if (o.linked && o.linkedAt) facts.push({ label: t("settings.telegram.linkedAt"), value: formatClockTime(o.linkedAt) });
    if (o.linked) facts.push({ label: t("settings.telegram.lastSent"), value: when(status.lastSentAt) });
    if (o.queued > 0) facts.push({ label: t("settings.telegram.queued"), value: String(o.queued), tone: "warn" });
    facts.push(...lastError);
    if (o.checkError) facts.push({ label: t("settings.telegram.checkError"), value: translateErrorCode(o.checkError), tone: "danger" });
    const signedOut = o.signedIn === false;
    const pending = o.linking;
    body = (
      <>
        <p className="oe-panel__text">{t("settings.telegram.officialLede", { bot, context: textContext() })}</p>
        <p className="oe-panel__note">{t("settings.telegram.privacy")}</p>
        {signedOut ? (
          <p className="oe-tg__notice" data-tone="warn">
            {t("settings.telegram.signedOut")}
          </p>
        ) : oState === "unavailable" ? (
          <p className="oe-tg__notice" data-tone="warn">
            {t("settings.telegram.unavailable")}
          </p>
        ) : null}
        <FactsList rows={facts} />
        {!o.linked && !signedOut ? (
          pending ? (
            <div className="oe-tg__link">
              <ol className="oe-tg__steps">
                <li>{t("settings.telegram.codeStep1", { bot: atName(pending.bot) })}</li>
                <li>{t("settings.telegram.codeStep2")}</li>
                <li>{t("settings.telegram.codeStep3")}</li>
              </ol>
              <div className="oe-tg__code">
                <span className="oe-tg__codelabel">{t("settings.telegram.codeLabel")}</span>
                <code className="oe-tg__codetext">{pending.code}</code>
                <CodeCopy code={pending.code} />
              </div>
              <p className="oe-panel__note">{t("settings.telegram.officialExpires", { time: formatClockTime(pending.expiresAtMs) })}</p>
              <div className="oe-row">
                <Button size="sm" disabled={busy} onClick={() => void act(() => gen.telegramOfficialOpen())}>
                  {t("settings.telegram.openWithCode")}
                </Button>
                <Button size="sm" variant="secondary" disabled={busy} onClick={() => void act(() => gen.telegramOfficialLink())}>
                  {t("settings.telegram.newCode")}
                </Button>
              </div>
            </div>
          ) : (
            <div className="oe-row">
              <Button size="sm" disabled={busy || o.available === false} onClick={() => void act(() => gen.telegramOfficialLink())}>
                {t("settings.telegram.connect", { bot })}
              </Button>
            </div>
          )
        ) : null}
        {o.linked ? (
          <div className="oe-tg__switches">
            <Categories prefs={status.prefs} disabled={busy} onChange={setPrefs} />
            {commandsRow(false, true, t("settings.telegram.commandsOfficial"))}
          </div>
        ) : null}
      </>
    );
    if (o.linked)
      actions = (
        <div className="oe-row">
          <Button size="sm" variant="secondary" disabled={busy || signedOut} onClick={sendTest}>
            {t("settings.telegram.sendTest")}
          </Button>
          <Button size="sm" variant="danger" disabled={busy || signedOut} onClick={() => void act(() => gen.telegramOfficialUnlink())}>
            {t("settings.telegram.disconnect")}
          </Button>
        </div>
      );
  } else {
    const bot = atName(status.botUsername);
    const lede = <p className="oe-panel__text">{t("settings.telegram.lede", { context: textContext() })}</p>;
    if (own === "none") {
      body = (
        <>
          {lede}
          <ol className="oe-tg__steps">
            <li>{t("settings.telegram.step1")}</li>
            <li>{t("settings.telegram.step2")}</li>
            <li>{t("settings.telegram.step3")}</li>
          </ol>
          <form className="oe-tg__token" onSubmit={saveToken}>
            <div className="oe-field">
              <label className="oe-field__label" htmlFor="oe-tg-token">
                {t("settings.telegram.token")}
              </label>
              <input
                id="oe-tg-token"
                className="oe-field__input"
                type="password"
                autoComplete="off"
                spellCheck={false}
                autoCapitalize="off"
                autoCorrect="off"
                aria-describedby="oe-tg-token-hint"
                value={token}
                disabled={busy}
                onChange={(e) => setToken(e.target.value)}
              />
              <div id="oe-tg-token-hint" className="oe-field__hint">
                {t("settings.telegram.tokenHint")}
              </div>
            </div>
            <div className="oe-row">
              <Button size="sm" type="submit" disabled={busy || !token.trim()}>
                {t("settings.telegram.saveToken")}
              </Button>
            </div>
          </form>
        </>
      );
    } else {
      const facts: FactRow[] = [
        { label: t("settings.telegram.bot"), value: bot },
        { label: t("settings.telegram.chat"), value: status.linked ? (status.chatLabel ?? t("settings.telegram.linkedNoName")) : t("settings.telegram.noChat") },
      ];
      if (status.linked) facts.push({ label: t("settings.telegram.lastSent"), value: when(status.lastSentAt) });
      facts.push(...lastError);
      const pending = status.linking;
      body = (
        <>
          {lede}
          <FactsList rows={facts} />
          {own === "linked" ? (
            <div className="oe-tg__switches">
              <Categories prefs={status.prefs} disabled={busy} onChange={setPrefs} />
              {commandsRow(status.prefs.commandsEnabled, busy, t("settings.telegram.commandsDesc"), (v) => setPrefs(prefsWith(status.prefs, { commandsEnabled: v })))}
            </div>
          ) : (
            <div className="oe-tg__link">
              {pending ? (
                <>
                  <p className="oe-panel__text">{t("settings.telegram.sendThis", { bot })}</p>
                  <div className="oe-tg__code">
                    <code className="oe-tg__codetext">{`/start ${pending.code}`}</code>
                  </div>
                  <p className="oe-panel__note">{t("settings.telegram.codeExpires", { time: formatClockTime(pending.expiresAtMs) })}</p>
                </>
              ) : (
                <p className="oe-panel__text">{t("settings.telegram.step3")}</p>
              )}
              <div className="oe-row">
                <Button size="sm" variant={pending ? "secondary" : "primary"} disabled={busy} onClick={() => void act(() => gen.telegramLinkCode())}>
                  {t(pending ? "settings.telegram.newCode" : "settings.telegram.getCode")}
                </Button>
              </div>
            </div>
          )}
        </>
      );
      actions = (
        <div className="oe-row">
          {status.linked ? (
            <Button size="sm" variant="secondary" disabled={busy} onClick={sendTest}>
              {t("settings.telegram.sendTest")}
            </Button>
          ) : null}
          <Button size="sm" variant="danger" disabled={busy} onClick={() => void act(() => gen.telegramRemove())}>
            {t("settings.telegram.remove")}
          </Button>
        </div>
      );
    }
  }

  const pill = official ? (
    <StatusPill status={OFFICIAL_PILL[oState]} label={t(`settings.telegram.officialState.${oState}`)} />
  ) : (
    <StatusPill status={OWN_PILL[own]} label={t(`settings.telegram.state.${own}`)} />
  );

  return (
    <Panel title={t("settings.telegram.title")} aside={pill}>
      <div className="oe-tg">
        {status.settingsUnreadable !== undefined ? (
          <div className="oe-tg__unreadable" role="alert">
            <p>
              {status.settingsUnreadable
                ? t("liveMode.telegramUnreadable.kept", { key: status.settingsUnreadable })
                : t("liveMode.telegramUnreadable.notKept")}
            </p>
            <Button size="sm" variant="danger" disabled={busy} onClick={() => void act(() => gen.telegramStartOver())}>
              {t("liveMode.telegramUnreadable.startOver")}
            </Button>
          </div>
        ) : null}
        <ChoiceField<TgMode>
          label={t("settings.telegram.mode.label")}
          value={status.mode}
          disabled={busy}
          options={[
            { value: "official", label: t("settings.telegram.mode.official", { bot: atName(o.bot) }) },
            { value: "own", label: t("settings.telegram.mode.own") },
          ]}
          onChange={setMode}
        />
        {body}
        {errorLine}
        {note ? (
          <p className="oe-note" role="status">
            {note}
          </p>
        ) : null}
        {actions}
      </div>
    </Panel>
  );
}
