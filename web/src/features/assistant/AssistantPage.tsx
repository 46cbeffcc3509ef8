// "/assistant": a chat with a model through OpenRouter under the user's own
// key, the model, the user's prompt after the fixed rules, and the stored
// conversation. Every action answers with the whole status, which replaces
// the shown one. Nothing here can trade: a draft only opens New bot.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import * as gen from "../../bridge/commands.gen";
import { hasKey } from "../../i18n";
import { presetNameOf } from "../presets/logic";
import { DASH, formatClockTime, formatNumber } from "../../lib/format";
import { useAlive } from "../../lib/poll";
import { navigate } from "../../router/router";
import { Button } from "../../ui/Button";
import { Chip } from "../../ui/Chip";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { EmptyState } from "../../ui/controls/basic";
import { PageFrame } from "../../ui/PageFrame";
import { FactsList, Panel } from "../../ui/Panel";
import { Tooltip } from "../../ui/Tooltip";
import {
  draftTarget,
  failureText,
  isMac,
  metaLine,
  modelOptions,
  type AssistantStatus,
  type BotDraft,
  type ChatEntry,
  type ModelInfo,
} from "./logic";

type Take = (s: AssistantStatus) => void;

function KeyPanel({ status, take }: { status: AssistantStatus; take: Take }) {
  const { t } = useTranslation();
  const [key, setKey] = useState("");
  const [error, setError] = useState<string | null>(null);
  const alive = useAlive();
  const save = async () => {
    setError(null);
    try {
      const s = await gen.assistantSetKey({ key });
      if (!alive()) return;
      setKey("");
      take(s);
    } catch (err) {
      if (alive()) setError(failureText(err, "assistantKeyFormat"));
    }
  };
  const remove = async () => {
    try {
      const s = await gen.assistantRemoveKey();
      if (alive()) take(s);
    } catch {
      // The shown status stays as it was.
    }
  };
  return (
    <Panel
      title={t("assistant.key.title")}
      aside={status.keyPresent ? <Chip tone="success">{t("assistant.key.saved")}</Chip> : <Chip tone="warn">{t("assistant.key.none")}</Chip>}
    >
      <p className="oe-assistant__note">{t("assistant.key.where")}</p>
      <label className="oe-field">
        <span className="oe-field__label">{t(status.keyPresent ? "assistant.key.replace" : "assistant.key.label")}</span>
        <input
          type="password"
          className="oe-field__input"
          value={key}
          autoComplete="off"
          spellCheck={false}
          placeholder="sk-or-v1-…"
          onChange={(e) => setKey(e.currentTarget.value)}
        />
      </label>
      <div className="oe-assistant__actions">
        <Button size="sm" disabled={!key.trim()} onClick={() => void save()}>
          {t("assistant.key.save")}
        </Button>
        {status.keyPresent ? (
          <Button size="sm" variant="secondary" onClick={() => void remove()}>
            {t("assistant.key.remove")}
          </Button>
        ) : null}
      </div>
      {error ? (
        <p className="oe-assistant__error" role="alert">
          {error}
        </p>
      ) : null}
      <p className="oe-assistant__note">{t("assistant.key.billing")}</p>
    </Panel>
  );
}

const price = (v: number | null) => (v === null || !Number.isFinite(v) ? DASH : formatNumber(v, { maximumFractionDigits: 3 }));

function ModelPanel({ status, take, sending }: { status: AssistantStatus; take: Take; sending: boolean }) {
  const { t } = useTranslation();
  const [models, setModels] = useState<ModelInfo[] | null>(null);
  const [search, setSearch] = useState("");
  const [error, setError] = useState<string | null>(null);
  // A list that did not come is not still loading.
  const [listFailed, setListFailed] = useState(false);
  const alive = useAlive();
  useEffect(() => {
    void gen
      .assistantModels({ refresh: false })
      .then((list) => alive() && setModels(Array.isArray(list) ? list : []))
      .catch((err) => {
        if (!alive()) return;
        setListFailed(true);
        setError(failureText(err, "orUnavailable"));
      });
  }, [alive]);
  const choose = async (model: string) => {
    if (!model) return;
    setError(null);
    try {
      const s = await gen.assistantSetModel({ model });
      if (alive()) take(s);
    } catch (err) {
      if (alive()) setError(failureText(err, "assistantModelInvalid"));
    }
  };
  const off = sending || models === null;
  const options = models ? modelOptions(models, search, status.model) : [];
  const chosen = models?.find((m) => m.id === status.model);
  return (
    <Panel title={t("assistant.model.title")}>
      <label className="oe-field">
        <span className="oe-field__label">{t("assistant.model.search")}</span>
        <input type="search" className="oe-field__input" value={search} disabled={off} onChange={(e) => setSearch(e.currentTarget.value)} />
      </label>
      <label className="oe-field">
        <span className="oe-field__label">{t("assistant.model.select")}</span>
        <select className="oe-field__input" value={status.model ?? ""} disabled={off} onChange={(e) => void choose(e.currentTarget.value)}>
          <option value="">{models ? t("assistant.model.choose", { count: models.length }) : listFailed ? t("assistant.model.unavailable") : t("assistant.model.loading")}</option>
          {options.map((m) => (
            <option key={m.id} value={m.id}>
              {m.name || m.id}
            </option>
          ))}
        </select>
      </label>
      {chosen ? (
        <p className="oe-assistant__note">{t("assistant.model.price", { input: price(chosen.promptPerMtok), output: price(chosen.completionPerMtok) })}</p>
      ) : null}
      {error ? (
        <p className="oe-assistant__error" role="alert">
          {error}
        </p>
      ) : null}
    </Panel>
  );
}

function ToolsPanel({ names }: { names: string[] }) {
  const { t } = useTranslation();
  return (
    <Panel title={t("assistant.tools.title")}>
      <p className="oe-assistant__note">{t("assistant.tools.lede")}</p>
      <ul className="oe-assistant__tools">
        {names.map((n) => (
          <li key={n}>
            <code>{n}</code> {hasKey(`assistant.tools.names.${n}`) ? t(`assistant.tools.names.${n}`) : null}
          </li>
        ))}
      </ul>
    </Panel>
  );
}

function PromptPanel({ status, take }: { status: AssistantStatus; take: Take }) {
  const { t } = useTranslation();
  const [text, setText] = useState(status.prompt);
  const [error, setError] = useState<string | null>(null);
  const alive = useAlive();
  // A new status resets the editor to the prompt in force.
  useEffect(() => setText(status.prompt), [status]);
  const run = async (call: () => Promise<AssistantStatus>, fallback: string | null) => {
    setError(null);
    try {
      const s = await call();
      if (alive()) take(s);
    } catch (err) {
      if (alive() && fallback) setError(failureText(err, fallback));
    }
  };
  const changed = text.trim() !== status.prompt.trim();
  return (
    <Panel title={t("assistant.prompt.title")} aside={<Chip>{t(status.promptIsDefault ? "assistant.prompt.default" : "assistant.prompt.edited")}</Chip>}>
      <p className="oe-assistant__note">{t("assistant.prompt.guardRules.r6")}</p>
      <details className="oe-assistant__rules">
        <summary>{t("assistant.prompt.fixedRules")}</summary>
        <ol>
          {["r1", "r2", "r3", "r4", "r5", "r6", "r7"].map((r) => (
            <li key={r}>{t(`assistant.prompt.guardRules.${r}`)}</li>
          ))}
        </ol>
        <details className="oe-assistant__rules">
          <summary>{t("assistant.prompt.exactText")}</summary>
          <pre className="oe-assistant__guard" lang="en">
            {status.guard}
          </pre>
        </details>
      </details>
      <label className="oe-field">
        <span className="oe-field__label">{t("assistant.prompt.yours")}</span>
        <textarea className="oe-field__input" rows={12} spellCheck={false} value={text} onChange={(e) => setText(e.currentTarget.value)} />
      </label>
      {status.promptIsDefault ? <p className="oe-assistant__note">{t("assistant.prompt.defaultNote")}</p> : null}
      <div className="oe-assistant__actions">
        <Button size="sm" disabled={!changed} onClick={() => void run(() => gen.assistantSavePrompt({ text }), "assistantPromptEmpty")}>
          {t("assistant.prompt.save")}
        </Button>
        <Button
          size="sm"
          variant="secondary"
          disabled={status.promptIsDefault && !changed}
          onClick={() => void run(() => gen.assistantResetPrompt(), null)}
        >
          {t("assistant.prompt.reset")}
        </Button>
      </div>
      {error ? (
        <p className="oe-assistant__error" role="alert">
          {error}
        </p>
      ) : null}
      <p className="oe-assistant__note">{t("assistant.prompt.effect")}</p>
      <h4 className="oe-assistant__subtitle">{t("assistant.prompt.versions", { count: status.history.length })}</h4>
      {status.history.length === 0 ? (
        <p className="oe-assistant__note">{t("assistant.prompt.noVersions")}</p>
      ) : (
        <ul className="oe-assistant__versions">
          {status.history.map((v) => (
            <li key={v.savedAtMs}>
              <Tooltip content={<span className="oe-assistant__versiontext">{v.text}</span>}>
                <span className="oe-assistant__versiontime">{formatClockTime(v.savedAtMs)}</span>
              </Tooltip>
              <Button
                size="xs"
                variant="ghost"
                disabled={v.text === status.prompt}
                onClick={() => void run(() => gen.assistantRestorePrompt({ savedAtMs: v.savedAtMs }), null)}
              >
                {t("assistant.prompt.restore")}
              </Button>
            </li>
          ))}
        </ul>
      )}
    </Panel>
  );
}

function presetName(id: string | null, t: (k: string) => string): string {
  return id ? presetNameOf(id, t) : DASH;
}

function DraftCard({ draft }: { draft: BotDraft }) {
  const { t } = useTranslation();
  const target = draftTarget(draft.path);
  return (
    <div className="oe-assistant__draft">
      <p className="oe-assistant__drafthead">
        <Chip tone="accent">{t("assistant.draft.chip")}</Chip> {t(draft.botType === "grid" ? "assistant.draft.grid" : "assistant.draft.dca")}
      </p>
      <FactsList
        rows={[
          { label: t("assistant.draft.template"), value: presetName(draft.presetId, t) },
          { label: t("assistant.draft.pair"), value: draft.symbol || DASH },
          ...(draft.note ? [{ label: t("assistant.draft.note"), value: draft.note }] : []),
        ]}
      />
      <p className="oe-assistant__note">{t("assistant.draft.nothingCreated")}</p>
      <Button size="sm" variant="secondary" disabled={!target} onClick={() => target && navigate(target)}>
        {t("assistant.draft.open")}
      </Button>
    </div>
  );
}

function Entry({ entry }: { entry: ChatEntry }) {
  const { t } = useTranslation();
  const mine = entry.role === "user";
  return (
    <li className="oe-assistant__entry" data-role={entry.role}>
      <p className="oe-assistant__entryhead">
        <strong>{t(mine ? "assistant.chat.you" : "assistant.chat.assistant")}</strong> <span>{formatClockTime(entry.atMs)}</span>
      </p>
      {entry.error ? (
        <p className="oe-assistant__error" role="alert">
          {failureText(entry.error, "orUnavailable")}
        </p>
      ) : (
        <p className="oe-assistant__text">{entry.text || (mine ? "" : t("assistant.chat.noText"))}</p>
      )}
      {(entry.drafts ?? []).map((d, i) => (
        <DraftCard key={i} draft={d} />
      ))}
      {!mine && !entry.error ? <p className="oe-assistant__meta">{metaLine(entry)}</p> : null}
    </li>
  );
}

function Conversation({ status, take, sending, setSending }: { status: AssistantStatus; take: Take; sending: boolean; setSending: (b: boolean) => void }) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const end = useRef<HTMLDivElement>(null);
  const alive = useAlive();
  const count = status.conversation.length;
  useLayoutEffect(() => {
    end.current?.scrollIntoView?.({ block: "end" });
  }, [count]);

  if (!status.keyPresent)
    return (
      <EmptyState
        title={t("assistant.empty.title")}
        detail={t("assistant.empty.detail")}
        actions={
          <Button size="sm" variant="secondary" onClick={() => void gen.assistantOpenKeysPage().catch(() => {})}>
            {t("assistant.empty.getKey")}
          </Button>
        }
      />
    );

  const send = async () => {
    const q = text.trim();
    if (!q || sending) return;
    setSending(true);
    setError(null);
    try {
      const s = await gen.assistantSend({ text: q });
      if (!alive()) return;
      setText("");
      take(s);
    } catch (err) {
      if (alive()) setError(failureText(err, "orUnavailable"));
    } finally {
      if (alive()) setSending(false);
    }
  };
  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && (isMac() ? e.metaKey : e.ctrlKey)) {
      e.preventDefault();
      void send();
    }
  };
  return (
    <div className="oe-assistant__chat">
      <p className="oe-assistant__scope">{t("assistant.chat.scope")}</p>
      {count === 0 ? (
        <EmptyState title={t("assistant.chat.noMessages")} detail={t("assistant.chat.ask")} />
      ) : (
        <ol className="oe-assistant__entries" aria-live="polite">
          {status.conversation.map((e, i) => (
            <Entry key={`${e.atMs}-${i}`} entry={e} />
          ))}
        </ol>
      )}
      <div ref={end} />
      <label className="oe-field">
        <span className="oe-field__label">{t("assistant.chat.message")}</span>
        <textarea
          className="oe-field__input"
          rows={3}
          value={text}
          disabled={sending}
          placeholder={t(isMac() ? "assistant.chat.sendHintMac" : "assistant.chat.sendHint")}
          onChange={(e) => setText(e.currentTarget.value)}
          onKeyDown={onKey}
        />
      </label>
      <div className="oe-assistant__composer">
        <span className="oe-assistant__note">{status.model ? t("assistant.chat.sendsTo", { model: status.model }) : t("assistant.errors.assistantNoModel")}</span>
        <Button size="sm" disabled={!text.trim() || sending || !status.model} onClick={() => void send()}>
          {t(sending ? "assistant.chat.waiting" : "assistant.chat.send")}
        </Button>
      </div>
      {error ? (
        <p className="oe-assistant__error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}

export function AssistantPage() {
  const { t } = useTranslation();
  const [status, setStatus] = useState<AssistantStatus | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [asking, setAsking] = useState(false);
  const alive = useAlive();
  useEffect(() => {
    void gen
      .assistantStatus()
      .then((s) => alive() && setStatus(s))
      .catch((err) => alive() && setLoadError(failureText(err, "loadFailed")));
  }, [alive]);
  const take: Take = (s) => {
    if (s && typeof s === "object") setStatus(s);
  };
  const title = t("nav.assistant");
  if (!status)
    return (
      <PageFrame title={title} single>
        {loadError !== null ? (
          <EmptyState tone="error" title={t("assistant.errors.loadFailed")} detail={loadError} />
        ) : (
          <EmptyState title={t("assistant.loading")} />
        )}
      </PageFrame>
    );
  const clear = async () => {
    setAsking(false);
    try {
      take(await gen.assistantClearConversation());
    } catch {
      // The conversation stays shown as it was.
    }
  };
  return (
    <PageFrame
      title={title}
      secondary={
        <Button size="sm" variant="secondary" disabled={status.conversation.length === 0 || sending} onClick={() => setAsking(true)}>
          {t("assistant.clear.action")}
        </Button>
      }
      left={
        <>
          <KeyPanel status={status} take={take} />
          <ModelPanel status={status} take={take} sending={sending} />
          <ToolsPanel names={status.toolNames} />
        </>
      }
      right={<PromptPanel status={status} take={take} />}
    >
      <Conversation status={status} take={take} sending={sending} setSending={setSending} />
      <ConfirmDialog
        open={asking}
        danger
        title={t("assistant.clear.title")}
        body={t("assistant.clear.body", { count: status.conversation.length })}
        confirmLabel={t("assistant.clear.action")}
        onConfirm={() => void clear()}
        onCancel={() => setAsking(false)}
      />
    </PageFrame>
  );
}
