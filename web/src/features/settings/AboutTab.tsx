// About: the product header, updates, the installation facts with a
// diagnostics copy, where data goes, licence and source, help and contact.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { isInShell } from "../../bridge/bridge";
import { DASH } from "../../lib/format";
import { Link } from "../../router/hooks";
import { Button } from "../../ui/Button";
import { Chip } from "../../ui/Chip";
import { Icon } from "../../ui/icons";
import { Logo } from "../../ui/Logo";
import { FactsList, Panel } from "../../ui/Panel";
import { openDataDir, openHelpLink, type AppInfo, type Endpoints, type HelpLink } from "../../data/app/api";
import { copyText } from "../tvlink";
import { updateStateText, useUpdateStore, type UpdateState, UpdatesPanel } from "../update";
import { useDeskContext } from "../../data/workspace/context";
import { useAppInfo } from "./appInfo";
import { buildText } from "./panels";

type T = (k: string, o?: Record<string, unknown>) => string;

const OS_NAMES: Record<string, string> = { windows: "Windows", macos: "macOS", linux: "Linux" };
const ARCH_NAMES: Record<string, string> = { x86_64: "x64", aarch64: "ARM64", x86: "x86" };

/** "Linux x64", "macOS ARM64"; the browser preview outside the desktop shell. */
export function systemText(info: AppInfo | null, inShell: boolean, t: T): string {
  if (!inShell || !info || info.os === "browser") return t("settings.about.browserPreview");
  const os = OS_NAMES[info.os] ?? info.os;
  return info.arch ? `${os} ${ARCH_NAMES[info.arch] ?? info.arch}` : os;
}

/** The web engine's name: WebView2 on Windows, WebKit elsewhere (WKWebView on macOS, WebKitGTK on Linux). */
export const webEngineLabel = (info: AppInfo | null): string => (info?.os === "windows" ? "WebView2" : "WebKit");

export interface DiagnosticsInput {
  info: AppInfo | null;
  version: string | null;
  endpoints: Endpoints | null;
  update: UpdateState;
  language: string | null | undefined;
  inShell: boolean;
}

/** The diagnostics the user pastes into a support mail, one fact a line. */
export function diagnosticsText(d: DiagnosticsInput, t: T): string {
  const e = d.endpoints;
  const orders = e
    ? `${e.binanceFuturesBase || DASH} (${e.binanceIsProduction ? t("accounts.production") : t("app.testnetBadge")})`
    : DASH;
  return [
    `vorlo bot ${d.version ?? d.info?.version ?? DASH}`,
    `${t("settings.summary.build")}: ${buildText(d.info, t)}`,
    `${t("settings.about.system")}: ${systemText(d.info, d.inShell, t)}`,
    `${webEngineLabel(d.info)}: ${d.info?.webview || DASH}`,
    `${t("settings.about.shell")}: ${d.info?.shell || DASH}`,
    `${t("settings.keys.quorvaneApi")}: ${e?.apiBase || DASH}`,
    `${t("settings.relay")}: ${e?.relayUrl || DASH}`,
    `${t("accounts.binanceOrders")}: ${orders}`,
    `${t("settings.summary.updates")}: ${updateStateText(d.update, t)}`,
    `${t("settings.language")}: ${d.language || DASH}`,
  ].join("\n");
}

const helpLink = (link: HelpLink) => void openHelpLink(link).catch(() => {});

function CopyDiagnostics({ text }: { text: () => string }) {
  const { t } = useTranslation();
  const [state, setState] = useState<"idle" | "copied" | "failed">("idle");
  const timer = useRef<number | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) window.clearTimeout(timer.current);
    },
    [],
  );
  const copy = async () => {
    const ok = await copyText(text());
    setState(ok ? "copied" : "failed");
    if (timer.current !== null) window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setState("idle"), 2_500);
  };
  return (
    <Button size="sm" variant="secondary" onClick={() => void copy()}>
      <Icon name="copy" size={14} />
      {t(state === "copied" ? "settings.about.copied" : state === "failed" ? "settings.about.copyFailed" : "settings.about.copyDiagnostics")}
    </Button>
  );
}

function Header({ info, version, inShell }: { info: AppInfo | null; version: string | null; inShell: boolean }) {
  const { t } = useTranslation();
  const testnet = typeof info?.identifier === "string" && info.identifier.endsWith(".testnet");
  const shown = version ?? info?.version ?? null;
  return (
    <header className="oe-about__head">
      <Logo size={40} />
      <div className="oe-about__title">
        <p className="oe-about__name">
          <span className="oe-about__word">{t("app.name")}</span>
          {inShell && shown ? <span className="oe-about__version">v{shown}</span> : null}
          <Chip>{t("settings.about.liveBuild")}</Chip>
          {testnet ? <Chip tone="warn">{t("settings.about.testnetBuild")}</Chip> : null}
          <Chip>{t("app.beta")}</Chip>
        </p>
        <p className="oe-about__tagline">{t("settings.about.tagline")}</p>
        <p className="oe-about__note">
          {t("settings.about.buildNote.live")} {t("settings.about.notAdvice")}
        </p>
      </div>
    </header>
  );
}

function InstallationDetails({ info, inShell }: { info: AppInfo | null; inShell: boolean }) {
  const { t, i18n } = useTranslation();
  const { endpoints, version } = useDeskContext();
  const update = useUpdateStore();
  const text = () => diagnosticsText({ info, version, endpoints, update, language: i18n.resolvedLanguage, inShell }, t);
  return (
    <Panel title={t("settings.about.installTitle")} aside={<CopyDiagnostics text={text} />}>
      <FactsList
        rows={[
          { label: t("settings.about.system"), value: systemText(info, inShell, t) },
          { label: webEngineLabel(info), value: info?.webview || DASH },
          { label: t("settings.about.shell"), value: info?.shell || DASH },
          { label: t("settings.deskId"), value: endpoints?.deskId || DASH },
          { label: t("settings.keys.quorvaneApi"), value: endpoints?.apiBase || DASH },
          { label: t("settings.relay"), value: endpoints?.relayUrl || DASH },
          { label: t("accounts.binanceOrders"), value: endpoints?.binanceFuturesBase || DASH },
          { label: t("settings.about.dataDir"), value: info?.dataDir || DASH },
        ]}
      />
      {info?.dataDir ? (
        <div className="oe-about__actions">
          <Button size="sm" variant="secondary" onClick={() => void openDataDir().catch(() => {})}>
            <Icon name="folder" size={14} />
            {t("settings.about.openFolder")}
          </Button>
        </div>
      ) : null}
    </Panel>
  );
}

function YourData() {
  const { t } = useTranslation();
  const column = (title: string, items: string[], none?: string) => (
    <div className="oe-about__datacol">
      <h4 className="oe-about__datatitle">{t(title)}</h4>
      <ul className="oe-about__list">
        {items.map((k) => (
          <li key={k}>{t(k)}</li>
        ))}
      </ul>
      {none ? (
        <ul className="oe-about__list" data-mark="no">
          <li>{t(none)}</li>
        </ul>
      ) : null}
    </div>
  );
  return (
    <Panel title={t("settings.about.dataTitle")}>
      <div className="oe-about__data">
        {column("settings.about.local.title", ["settings.about.local.keys", "settings.about.local.bots", "settings.about.local.prefs"])}
        {column(
          "settings.about.quorvane.title",
          ["settings.about.quorvane.signIn", "settings.about.quorvane.market", "settings.about.quorvane.tvAlerts", "settings.about.quorvane.telegram"],
          "settings.about.quorvane.none",
        )}
        {column("settings.about.exchanges.title", ["settings.about.exchanges.public", "settings.about.exchanges.keyed"])}
      </div>
    </Panel>
  );
}

function LinkButton({ link, label }: { link: HelpLink; label: string }) {
  return (
    <Button size="sm" variant="secondary" onClick={() => helpLink(link)}>
      {label}
      <Icon name="external" size={13} />
    </Button>
  );
}

function LicenceAndContact() {
  const { t } = useTranslation();
  return (
    <div className="oe-about__grid">
      <Panel title={t("settings.about.licenceTitle")}>
        <p className="oe-about__text">{t("settings.about.licence")}</p>
        <p className="oe-about__text">{t("settings.about.builtWith")}</p>
        <div className="oe-about__actions">
          <LinkButton link="source" label={t("settings.about.source")} />
          <LinkButton link="releases" label={t("settings.about.releases")} />
          <LinkButton link="licence" label={t("settings.about.licenceText")} />
        </div>
      </Panel>
      <Panel title={t("settings.about.contactTitle")}>
        <ul className="oe-helplist">
          <li>
            <Link to="/guide">{t("settings.help.guide")}</Link>
          </li>
          <li>
            <Link to="/faq">{t("settings.help.faq")}</Link>
          </li>
          <li>
            <button type="button" className="oe-linkbtn" onClick={() => helpLink("userGuide")}>
              {t("settings.help.userGuide")}
              <Icon name="external" size={13} />
            </button>
          </li>
          <li>
            <button type="button" className="oe-linkbtn" onClick={() => helpLink("support")}>
              {t("settings.about.supportEmail")}
            </button>
          </li>
        </ul>
        <h4 className="oe-about__datatitle">{t("settings.about.securityTitle")}</h4>
        <p className="oe-about__text">{t("settings.about.security")}</p>
        <div className="oe-about__actions">
          <LinkButton link="security" label={t("settings.about.reportSecurity")} />
        </div>
      </Panel>
    </div>
  );
}

export function AboutTab() {
  const info = useAppInfo();
  const { version } = useDeskContext();
  const inShell = isInShell();
  return (
    <div className="oe-about">
      <Header info={info} version={version} inShell={inShell} />
      <div className="oe-about__grid">
        <UpdatesPanel appVersion={version ?? info?.version ?? null} />
        <InstallationDetails info={info} inShell={inShell} />
      </div>
      <YourData />
      <LicenceAndContact />
    </div>
  );
}
