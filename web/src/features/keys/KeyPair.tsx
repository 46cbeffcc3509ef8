// The Ed25519 key pair made here: the public key to register on Binance; the
// private half never leaves the vault.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../../bridge/errors";
import { useAlive } from "../../lib/poll";
import { Button } from "../../ui/Button";
import { ed25519Generate, ed25519Pending } from "./api";

export function KeyPairBlock({ onKey }: { onKey: (publicKey: string | null) => void }) {
  const { t } = useTranslation();
  const alive = useAlive();
  const [publicKey, setPublicKey] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [copy, setCopy] = useState<"copied" | "failed" | null>(null);

  const take = (k: unknown) => {
    const key = typeof k === "string" && k !== "" ? k : null;
    setPublicKey(key);
    onKey(key);
  };

  useEffect(() => {
    ed25519Pending()
      .then((k) => alive() && take(k))
      .catch((err) => alive() && setError(errorText(err, t("vault.error"))));
    // Asked once when the block shows.
  }, []);

  const create = async () => {
    setCreating(true);
    setError(null);
    setCopy(null);
    try {
      const k = await ed25519Generate();
      if (alive()) take(k);
    } catch (err) {
      if (alive()) setError(errorText(err, t("vault.error")));
    } finally {
      if (alive()) setCreating(false);
    }
  };

  const copyKey = async () => {
    try {
      await navigator.clipboard.writeText(publicKey ?? "");
      setCopy("copied");
    } catch {
      setCopy("failed");
    }
  };

  return (
    <div className="oe-keypair">
      {publicKey ? (
        <>
          <p className="oe-note">{t("vault.ed.intro")}</p>
          <label className="oe-field">
            <span className="oe-field__label">{t("vault.ed.publicKey")}</span>
            <textarea className="oe-field__input oe-keypair__public" readOnly rows={4} value={publicKey} onFocus={(e) => e.currentTarget.select()} />
          </label>
          <div className="oe-keys__actions">
            <Button size="xs" variant="secondary" onClick={() => void copyKey()}>
              {copy === "copied" ? t("vault.ed.copied") : t("vault.ed.copy")}
            </Button>
            <Button size="xs" variant="ghost" disabled={creating} onClick={() => void create()}>
              {creating ? t("vault.ed.creating") : t("vault.ed.recreate")}
            </Button>
          </div>
          {copy === "failed" ? <p className="oe-form__error">{t("vault.ed.copyFailed")}</p> : null}
          <ol className="oe-keypair__steps">
            <li>{t("vault.ed.step1")}</li>
            <li>{t("vault.ed.step2")}</li>
            <li>{t("vault.ed.step3")}</li>
            <li>{t("vault.ed.step4")}</li>
          </ol>
          <p className="oe-note">{t("vault.ed.private")}</p>
        </>
      ) : (
        <Button size="sm" variant="secondary" disabled={creating} onClick={() => void create()}>
          {creating ? t("vault.ed.creating") : t("vault.ed.create")}
        </Button>
      )}
      {error ? (
        <p className="oe-form__error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}
