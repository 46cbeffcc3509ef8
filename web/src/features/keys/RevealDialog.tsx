// Shows a stored key's values after the vault password is typed again. The
// values live only in this dialog's state: closing it or 60 s drop them.
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../../bridge/errors";
import { useAlive } from "../../lib/poll";
import { Button } from "../../ui/Button";
import { vaultReveal, type RevealedCredential } from "./api";
import { COPY_NOTE_MS, REVEAL_MS } from "./form";

const MASK = "•".repeat(16);
const FOCUSABLE = "input:not([disabled]), button:not([disabled]), textarea:not([disabled])";

type Field = "apiKey" | "apiSecret" | "passphrase";

export function RevealDialog({ exchangeId, exchangeName, label, onClose }: { exchangeId: string; exchangeName: string; label: string; onClose: () => void }) {
  const { t } = useTranslation();
  const alive = useAlive();
  const titleId = useId();
  const panel = useRef<HTMLDivElement>(null);
  const passwordField = useRef<HTMLInputElement>(null);
  const [password, setPassword] = useState("");
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [values, setValues] = useState<RevealedCredential | null>(null);
  const [expired, setExpired] = useState(false);
  const [shown, setShown] = useState<ReadonlySet<Field>>(new Set());
  const [copied, setCopied] = useState<{ field: Field; ok: boolean } | null>(null);
  const [left, setLeft] = useState(REVEAL_MS / 1000);

  // Focus goes in on opening and back where it was on closing.
  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    passwordField.current?.focus();
    return () => before?.focus();
  }, []);

  // The countdown: at its end the values are dropped and the password asked again.
  useEffect(() => {
    if (!values) return;
    const shownAt = Date.now();
    setLeft(REVEAL_MS / 1000);
    const tick = setInterval(() => {
      const rest = Math.max(0, Math.ceil((REVEAL_MS - (Date.now() - shownAt)) / 1000));
      setLeft(rest);
      if (rest === 0) {
        setValues(null);
        setShown(new Set());
        setCopied(null);
        setExpired(true);
      }
    }, 250);
    return () => clearInterval(tick);
  }, [values]);

  useEffect(() => {
    if (!values && expired) passwordField.current?.focus();
  }, [values, expired]);

  useEffect(() => {
    if (!copied) return;
    const id = setTimeout(() => setCopied(null), COPY_NOTE_MS);
    return () => clearTimeout(id);
  }, [copied]);

  const close = () => {
    setValues(null);
    setPassword("");
    onClose();
  };

  const submit = async () => {
    if (password === "" || checking) return;
    const typed = password;
    setPassword("");
    setChecking(true);
    setError(null);
    try {
      const v = await vaultReveal(exchangeId, label, typed);
      if (!alive()) return;
      setValues(v && typeof v === "object" ? v : null);
      setExpired(false);
      setShown(new Set());
    } catch (err) {
      if (!alive()) return;
      setError(errorText(err, t("vault.error")));
      requestAnimationFrame(() => passwordField.current?.focus());
    } finally {
      if (alive()) setChecking(false);
    }
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      close();
      return;
    }
    if (e.key !== "Tab" || !panel.current) return;
    const items = [...panel.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    if (e.shiftKey && document.activeElement === first) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
  };

  const copy = async (field: Field, value: string) => {
    try {
      await navigator.clipboard.writeText(value);
      setCopied({ field, ok: true });
    } catch {
      setCopied({ field, ok: false });
    }
  };

  const line = (field: Field, name: string, value: string) => {
    const visible = shown.has(field);
    return (
      <div className="oe-reveal__row" key={field} data-field={field}>
        <span className="oe-reveal__label">{name}</span>
        <code className="oe-reveal__value">{visible ? value : MASK}</code>
        <span className="oe-reveal__tools">
          <Button
            size="xs"
            variant="secondary"
            onClick={() =>
              setShown((s) => {
                const next = new Set(s);
                if (visible) next.delete(field);
                else next.add(field);
                return next;
              })
            }
          >
            {visible ? t("vault.reveal.hide") : t("vault.reveal.show")}
          </Button>
          <Button size="xs" variant="secondary" onClick={() => void copy(field, value)}>
            {t("vault.reveal.copy")}
          </Button>
        </span>
        {copied?.field === field ? (
          <span className="oe-reveal__copied" data-tone={copied.ok ? undefined : "error"} role="status">
            {copied.ok ? t("vault.ed.copied") : t("vault.reveal.copyFailed")}
          </span>
        ) : null}
      </div>
    );
  };

  return (
    <div className="oe-dialog" role="presentation" onKeyDown={onKeyDown}>
      <div className="oe-dialog__scrim" onClick={close} />
      <div ref={panel} className="oe-dialog__panel oe-reveal" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId} className="oe-dialog__title">
          {t("vault.reveal.title", { exchange: exchangeName, label })}
        </h2>
        <p className="oe-form__warn">{t("vault.reveal.warning")}</p>
        {values ? (
          <div className="oe-reveal__values">
            {line("apiKey", t("vault.apiKey"), values.apiKey)}
            {line("apiSecret", values.keyType === "ed25519" ? t("vault.reveal.privateKey") : t("vault.apiSecret"), values.apiSecret)}
            {values.passphrase ? line("passphrase", t("vault.passphrase"), values.passphrase) : null}
            <p className="oe-note" role="timer">
              {t("vault.reveal.hidesIn", { seconds: left })}
            </p>
            <div className="oe-dialog__actions">
              <Button size="sm" onClick={close}>
                {t("vault.reveal.done")}
              </Button>
            </div>
          </div>
        ) : (
          <form
            className="oe-form"
            onSubmit={(e) => {
              e.preventDefault();
              void submit();
            }}
          >
            <label className="oe-field">
              <span className="oe-field__label">{t("vault.password")}</span>
              <input
                ref={passwordField}
                className="oe-field__input"
                type="password"
                autoComplete="current-password"
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
              <span className="oe-field__hint">{t("vault.reveal.passwordHint")}</span>
            </label>
            {expired ? <p className="oe-note">{t("vault.reveal.expired")}</p> : null}
            {error ? (
              <p className="oe-form__error" role="alert">
                {error}
              </p>
            ) : null}
            <div className="oe-dialog__actions">
              <Button size="sm" variant="secondary" onClick={close}>
                {t("states.cancel")}
              </Button>
              <Button size="sm" type="submit" disabled={password === "" || checking}>
                {checking ? t("vault.reveal.checking") : t("vault.reveal.submit")}
              </Button>
            </div>
          </form>
        )}
      </div>
    </div>
  );
}
