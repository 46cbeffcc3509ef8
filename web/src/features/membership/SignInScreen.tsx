import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../../bridge/errors";
import { Button } from "../../ui/Button";
import { TextField } from "../../ui/controls/basic";
import type { MembershipStore } from "../../data/membership/store";

export function SignInScreen({ membership }: { membership: MembershipStore }) {
  const { t } = useTranslation();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const ready = !busy && email !== "" && password !== "";

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!ready) return;
    setBusy(true);
    setFailure(null);
    try {
      await membership.signIn(email, password);
    } catch (err) {
      setFailure(errorText(err, t("membership.loginFailed")));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="oe-card oe-signin" aria-labelledby="oe-signin-title">
      <h1 id="oe-signin-title" className="oe-card__title">
        {t("membership.signInTitle")}
      </h1>
      <p className="oe-card__sub">{t("membership.signInSubtitle")}</p>
      <form className="oe-form" onSubmit={submit} noValidate>
        <TextField
          label={t("membership.email")}
          type="email"
          autoComplete="username"
          autoFocus
          placeholder={t("membership.emailPlaceholder")}
          required
          value={email}
          onChange={(e) => setEmail(e.target.value)}
        />
        <TextField
          label={t("membership.password")}
          type="password"
          autoComplete="current-password"
          placeholder="••••••••"
          required
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        {failure ? (
          <p className="oe-form__error" role="alert">
            {failure}
          </p>
        ) : null}
        <Button type="submit" disabled={!ready}>
          {busy ? t("membership.signingIn") : t("membership.signIn")}
        </Button>
      </form>
    </section>
  );
}
