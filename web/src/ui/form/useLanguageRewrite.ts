// Typed numbers follow a change of language: what the old language read as
// a number is written again in the new one, so a text is never read by two
// languages' rules.
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { currentLocale } from "../../i18n";

/** Calls `rewrite(from, to)` with the formatting locales whenever the page's language changes. */
export function useLanguageRewrite(rewrite: (from: string, to: string) => void): void {
  const { i18n } = useTranslation();
  const last = useRef(currentLocale());
  const latest = useRef(rewrite);
  latest.current = rewrite;
  const lang = i18n.resolvedLanguage;
  useEffect(() => {
    const to = currentLocale();
    const from = last.current;
    last.current = to;
    if (from !== to) latest.current(from, to);
  }, [lang]);
}
