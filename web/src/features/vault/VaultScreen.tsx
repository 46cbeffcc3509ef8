import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../../bridge/errors";
import { Button } from "../../ui/Button";
import { TextField } from "../../ui/controls/basic";
import type { VaultStore } from "../../data/vault/store";

export const MIN_VAULT_PASSWORD = 8;

/** Create: at least 8 characters and both fields equal. */
export const canCreate = (password: string, confirm: string, busy: boolean) =>
  !busy && password.length >= MIN_VAULT_PASSWORD && password === confirm;

export function VaultScreen({ vault, mode }: { vault: VaultStore; mode: "create" | "unlock" }) {
  const { t } = useTranslation();
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [resetOpen, setResetOpen] = useState(false);

  const run = async (body: () => Promise<void>) => {
    setBusy(true);
    setFailure(null);
    try {
      await body();
    } catch (err) {
      setFailure(errorText(err, t("vault.error")));
    } finally {
      setBusy(false);
    }
  };

  const mismatch = mode === "create" && confirm !== "" && confirm !== password;
  const ready = mode === "create" ? canCreate(password, confirm, busy) : !busy && password.length >= MIN_VAULT_PASSWORD;

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!ready) return;
    void run(() => (mode === "create" ? vault.create(password) : vault.unlock(password)));
  };

  const title = mode === "create" ? t("vault.createTitle") : t("vault.unlockTitle");
  return (
    <section className="oe-card oe-vault" aria-labelledby="oe-vault-title">
      <h1 id="oe-vault-title" className="oe-card__title">
        {title}
      </h1>
      <p className="oe-card__sub">{mode === "create" ? t("vault.createSubtitle") : t("vault.unlockSubtitle")}</p>
      <form className="oe-form" onSubmit={submit} noValidate>
        <TextField
          label={t("vault.password")}
          hint={mode === "create" ? t("vault.passwordHint") : undefined}
          type="password"
          autoComplete={mode === "create" ? "new-password" : "current-password"}
          autoFocus
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        {mode === "create" ? (
          <>
            <TextField
              label={t("vault.confirmPassword")}
              type="password"
              autoComplete="new-password"
              value={confirm}
              aria-invalid={mismatch || undefined}
              onChange={(e) => setConfirm(e.target.value)}
            />
            {mismatch ? <p className="oe-form__error">{t("vault.mismatch")}</p> : null}
            <p className="oe-form__warn">{t("vault.noRecovery")}</p>
          </>
        ) : null}
        {failure ? (
          <p className="oe-form__error" role="alert">
            {failure}
          </p>
        ) : null}
        <Button type="submit" disabled={!ready}>
          {mode === "create"
            ? busy
              ? t("vault.creating")
              : t("vault.create")
            : busy
              ? t("vault.unlocking")
              : t("vault.unlock")}
        </Button>
      </form>
      {mode === "unlock" ? (
        <div className="oe-vault__reset">
          {!resetOpen ? (
            <button type="button" className="oe-linkbtn" onClick={() => setResetOpen(true)}>
              {t("vault.forgot")}
            </button>
          ) : (
            <div className="oe-vault__resetbox" data-tone="danger">
              <p className="oe-form__warn">{t("vault.resetWarning")}</p>
              <div className="oe-row">
                <Button variant="danger" size="sm" disabled={busy} onClick={() => void run(() => vault.reset())}>
                  {t("vault.reset")}
                </Button>
                <Button variant="secondary" size="sm" disabled={busy} onClick={() => setResetOpen(false)}>
                  {t("states.cancel")}
                </Button>
              </div>
            </div>
          )}
        </div>
      ) : null}
    </section>
  );
}
