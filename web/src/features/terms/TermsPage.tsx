import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { rawErrorText, translateErrorCode } from "../../bridge/errors";
import { Link } from "../../router/hooks";
import { Button } from "../../ui/Button";
import { PageFrame } from "../../ui/PageFrame";
import { openHelpLink } from "../../data/app/api";
import type { HelpLink } from "../../data/app/types";
import { termsAccept } from "./api";

const LINKS: { link: HelpLink; key: string }[] = [
  { link: "terms", key: "terms.linkTerms" },
  { link: "privacy", key: "terms.linkPrivacy" },
  { link: "riskNotice", key: "terms.linkRisk" },
];

export function TermsPage({ onAccepted }: { onAccepted: () => void }) {
  const { t } = useTranslation();
  const [ticked, setTicked] = useState(false);
  const [busy, setBusy] = useState(false);
  const [invalid, setInvalid] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!ticked) {
      setInvalid(true);
      return;
    }
    setBusy(true);
    setFailure(null);
    try {
      const r = await termsAccept();
      if (r?.accepted === true) onAccepted();
      else setFailure(translateErrorCode("storeWriteFailed"));
    } catch (err) {
      setFailure(translateErrorCode(rawErrorText(err, "") || "storeWriteFailed"));
    } finally {
      setBusy(false);
    }
  };

  return (
    <PageFrame title={t("terms.title")} single>
      <section className="oe-terms">
        <h2>{t("terms.heading")}</h2>
        <p className="oe-terms__lede">{t("terms.lede")}</p>
        <div className="oe-row oe-terms__links">
          {LINKS.map((l) => (
            <Button key={l.link} variant="secondary" size="sm" onClick={() => void openHelpLink(l.link).catch(() => {})}>
              {t(l.key)}
            </Button>
          ))}
        </div>
        <p className="oe-terms__risk">{t("terms.risk")}</p>
        <form onSubmit={submit} noValidate>
          <label className="oe-check">
            <input
              type="checkbox"
              required
              checked={ticked}
              aria-invalid={invalid && !ticked ? true : undefined}
              aria-describedby={invalid && !ticked ? "oe-terms-invalid" : undefined}
              onChange={(e) => {
                setTicked(e.target.checked);
                if (e.target.checked) setInvalid(false);
              }}
            />
            <span>{t("terms.accept")}</span>
          </label>
          {invalid && !ticked ? (
            <p id="oe-terms-invalid" className="oe-form__error">
              {t("terms.tickToContinue")}
            </p>
          ) : null}
          {failure ? (
            <p className="oe-form__error" role="alert">
              {failure}
            </p>
          ) : null}
          <Button type="submit" disabled={busy}>
            {t("terms.continue")}
          </Button>
        </form>
        <p className="oe-terms__note">
          {t("terms.positionsNote")} <Link to="/positions">{t("nav.positions")}</Link>
        </p>
      </section>
    </PageFrame>
  );
}
