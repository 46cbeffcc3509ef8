import { useEffect, useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { changeLanguage } from "../i18n";
import { currentLanguage, LANGUAGES } from "../i18n/languages";
import { Icon } from "./icons";

export function LanguagePicker() {
  const { t, i18n } = useTranslation();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const listId = useId();
  const current = currentLanguage(i18n.resolvedLanguage);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    document.addEventListener("pointerdown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  return (
    <div className="oe-lang" ref={box}>
      <button
        type="button"
        className="oe-lang__button"
        aria-label={t("lang.label")}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        onClick={() => setOpen((o) => !o)}
      >
        <Icon name="globe" />
        <span>{current.name}</span>
        <Icon name="chevron" size={12} className="oe-lang__chevron" />
      </button>
      {open ? (
        <ul id={listId} className="oe-lang__list" role="listbox" aria-label={t("lang.label")}>
          {LANGUAGES.map((l) => (
            <li key={l.code} role="option" aria-selected={l.code === current.code}>
              <button
                type="button"
                lang={l.code}
                onClick={() => {
                  setOpen(false);
                  void changeLanguage(l.code);
                }}
              >
                <span>{l.name}</span>
                {l.code === current.code ? <Icon name="check" size={14} /> : null}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
