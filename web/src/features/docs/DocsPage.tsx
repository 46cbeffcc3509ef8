// "/guide" and "/faq": a document of the interface language (English where it
// has none), its contents on the left, sections linked by the `s` parameter.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useQueryParam } from "../../router/hooks";
import { useDesktop, type Desktop } from "../../data/app/info";
import { PageFrame } from "../../ui/PageFrame";
import { parseDocument, type Block } from "./parse";
import { renderBlock } from "./render";

export type DocKind = "guide" | "faq";
type Heading = { type: "h1" | "h2" | "h3"; text: string; slug: string };

const TEXTS = import.meta.glob<string>("./content/*/*.md", { eager: true, query: "?raw", import: "default" });
const SHOT_FILES = import.meta.glob<string>("./shots/*/*.webp", { eager: true, query: "?url", import: "default" });

/** Documents by kind and language, from "content/<lang>/<kind>.md". */
export function documentsFrom(files: Record<string, string>): Record<DocKind, Record<string, string>> {
  const out: Record<DocKind, Record<string, string>> = { guide: {}, faq: {} };
  for (const [path, text] of Object.entries(files)) {
    const m = /content\/([a-z]+)\/(guide|faq)\.md$/.exec(path);
    if (m) out[m[2] as DocKind][m[1]] = text;
  }
  return out;
}

/** Screenshots by language and shot name: the folder after "shots" is the language. */
export function shotsFrom(files: Record<string, string>): Record<string, Record<string, string>> {
  const out: Record<string, Record<string, string>> = {};
  for (const [path, url] of Object.entries(files)) {
    const m = /shots\/([^/]+)\/([^/]+)\.webp$/.exec(path);
    if (m) (out[m[1]] ??= {})[m[2]] = url;
  }
  return out;
}

const DOCUMENTS = documentsFrom(TEXTS);
const SHOTS = shotsFrom(SHOT_FILES);

// On Linux the keys are kept by the desktop's Secret Service (GNOME Keyring, KWallet).
const KEYCHAIN: Record<string, Record<Desktop, string>> = {
  en: { macos: "macOS Keychain", windows: "Windows Credential Manager", linux: "desktop keyring (Secret Service)" },
  tr: { macos: "macOS Anahtar Zinciri", windows: "Windows Kimlik Bilgileri Yöneticisi", linux: "masaüstü anahtarlığı (Secret Service)" },
  de: { macos: "macOS-Schlüsselbund", windows: "Windows-Anmeldeinformationsverwaltung", linux: "Schlüsselbund des Desktops (Secret Service)" },
};

/** The FAQ's platform words: the modifier key and the credential store's name. */
export function fillPlaceholders(text: string, lang: string, p: Desktop): string {
  const store = (KEYCHAIN[lang] ?? KEYCHAIN.en)[p];
  return text.replaceAll("{{mod}}", p === "macos" ? "Cmd" : "Ctrl").replaceAll("{{keychain}}", store);
}

export interface ChosenDocument {
  lang: string;
  text: string;
  englishOnly: boolean;
  shots: Record<string, string>;
}

/** The document for an interface language: its base code's, else English's. */
export function chooseDocument(
  kind: DocKind,
  language: string | undefined,
  docs: Record<DocKind, Record<string, string>> = DOCUMENTS,
  shots: Record<string, Record<string, string>> = SHOTS,
): ChosenDocument {
  const base = (language ?? "en").split("-")[0];
  const own = docs[kind][base];
  const lang = own !== undefined ? base : "en";
  const text = own ?? docs[kind].en ?? "";
  return { lang, text, englishOnly: own === undefined, shots: shots[lang] ?? shots.en ?? {} };
}

function scrollToSlug(slug: string) {
  document.getElementById(slug)?.scrollIntoView?.({ block: "start" });
}

function Lightbox({ url, alt, onClose }: { url: string; alt: string; onClose: () => void }) {
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, [onClose]);
  return (
    <div className="oe-lightbox" role="dialog" aria-modal="true" aria-label={alt} onClick={onClose}>
      <figure className="oe-lightbox__figure">
        <img className="oe-lightbox__img" src={url} alt={alt} />
        {alt ? <figcaption className="oe-lightbox__caption">{alt}</figcaption> : null}
      </figure>
    </div>
  );
}

function DocumentPage({ kind }: { kind: DocKind }) {
  const { t, i18n } = useTranslation();
  const language = i18n.resolvedLanguage;
  const [s, setS] = useQueryParam("s");
  const [zoom, setZoom] = useState<{ url: string; alt: string } | null>(null);
  const desktop = useDesktop();
  const chosen = useMemo(() => chooseDocument(kind, language), [kind, language]);
  const blocks: Block[] = useMemo(
    () => parseDocument(kind === "faq" ? fillPlaceholders(chosen.text, chosen.lang, desktop) : chosen.text),
    [kind, chosen, desktop],
  );
  const h1 = blocks.find((b) => b.type === "h1");
  const title = h1 && "text" in h1 ? h1.text : t(kind === "guide" ? "nav.guide" : "nav.faq");
  const sections = blocks.filter((b): b is Heading => b.type === "h2");

  useEffect(() => {
    if (s) scrollToSlug(s);
  }, [s, blocks]);

  const contents = (
    <nav className="oe-doc__contents" aria-label={t("guide.contents")}>
      <h2 className="oe-doc__contentstitle">{t("guide.contents")}</h2>
      <ol className="oe-doc__toc">
        {sections.map((h) => (
          <li key={h.slug}>
            <a
              href={`#/${kind}?s=${h.slug}`}
              className="oe-doc__tocitem"
              aria-current={h.slug === s ? "true" : undefined}
              onClick={(e) => {
                e.preventDefault();
                setS(h.slug);
                scrollToSlug(h.slug);
              }}
            >
              {h.text}
            </a>
          </li>
        ))}
      </ol>
      {chosen.englishOnly ? <p className="oe-doc__englishonly">{t("guide.englishOnly")}</p> : null}
    </nav>
  );

  const faq = kind === "faq";
  return (
    <PageFrame title={title} crumbs={[{ label: t("nav.groups.research") }]} left={contents} leftLabel={t("guide.contents")}>
      <article className="oe-doc" data-wide={faq ? "true" : undefined}>
        {blocks.map((b, i) => renderBlock(b, i, faq ? chosen.shots : undefined, faq ? (url, alt) => setZoom({ url, alt }) : undefined))}
      </article>
      {zoom ? <Lightbox url={zoom.url} alt={zoom.alt} onClose={() => setZoom(null)} /> : null}
    </PageFrame>
  );
}

export function GuidePage() {
  return <DocumentPage kind="guide" />;
}

export function FaqPage() {
  return <DocumentPage kind="faq" />;
}
