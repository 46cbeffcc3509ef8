import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { appHideToTray, appQuit, appTrayLabels, type QuitSummary, type RunningBot } from "../../data/app/api";
import { useEvent } from "../../bridge/useEvent";
import { desktopContext, useDesktop } from "../../data/app/info";
import { hasKey } from "../../i18n";
import { ConfirmDialog } from "../../ui/ConfirmDialog";

export interface TrayDialogsProps {
  /** Runs before the app is asked to quit (commits queued undo actions); its failure does not stop the quit. */
  beforeQuit?: () => unknown;
}

function botLabel(bot: RunningBot, t: (key: string) => string): string {
  const name = typeof bot.name === "string" ? bot.name.trim() : "";
  if (name) return name;
  const key = bot.kind === "dca" || bot.kind === "grid" ? `botsList.type.${bot.kind}` : `bots.kind.${bot.kind}`;
  return hasKey(key) ? t(key) : String(bot.kind);
}

/** Close-to-tray notice and quit confirmation, driven by the shell's events. */
export function TrayDialogs({ beforeQuit }: TrayDialogsProps) {
  const { t, i18n } = useTranslation();
  const [notice, setNotice] = useState(false);
  const [quitBots, setQuitBots] = useState<RunningBot[] | null>(null);
  const [busy, setBusy] = useState(false);

  useEvent("app://close-to-tray", () => setNotice(true));
  useEvent<QuitSummary | null>("app://quit-requested", (payload) => {
    setNotice(false);
    setQuitBots(Array.isArray(payload?.bots) ? payload.bots : []);
  });

  const lang = i18n.resolvedLanguage;
  useEffect(() => {
    appTrayLabels(t("tray.open"), t("tray.quit")).catch(() => {});
  }, [lang, t]);

  const quit = async () => {
    setBusy(true);
    try {
      await beforeQuit?.();
    } catch {
      // Quitting goes ahead.
    }
    try {
      await appQuit();
    } catch {
      // The back end decides; the dialog just stops being busy.
    } finally {
      setBusy(false);
    }
  };

  const context = desktopContext(useDesktop());
  const paper = (quitBots ?? []).filter((b) => !b.live);
  const live = (quitBots ?? []).filter((b) => b.live);

  return (
    <>
      <ConfirmDialog
        open={notice}
        title={t("tray.notice.title", { context })}
        body={<p>{t("tray.notice.body", { context })}</p>}
        confirmLabel={t("tray.notice.hide")}
        alternative={{
          label: t("tray.quit"),
          onSelect: () => {
            setNotice(false);
            void quit();
          },
        }}
        onConfirm={() => {
          setNotice(false);
          appHideToTray().catch(() => {});
        }}
        onCancel={() => setNotice(false)}
      />
      <ConfirmDialog
        open={quitBots !== null}
        danger
        focusCancel
        busy={busy}
        title={t("tray.quitDialog.title")}
        body={
          paper.length || live.length ? (
            <>
              {paper.length ? (
                <section className="oe-quit__section">
                  <p>{t("tray.quitDialog.paperBots")}</p>
                  <ul>
                    {paper.map((b, i) => (
                      <li key={`p${i}`}>{botLabel(b, t)}</li>
                    ))}
                  </ul>
                </section>
              ) : null}
              {live.length ? (
                <section className="oe-quit__section" data-live="true">
                  <p>{t("tray.quitDialog.liveBots")}</p>
                  <ul>
                    {live.map((b, i) => (
                      <li key={`l${i}`}>{botLabel(b, t)}</li>
                    ))}
                  </ul>
                  <p>{t("tray.quitDialog.liveNote")}</p>
                </section>
              ) : null}
            </>
          ) : undefined
        }
        cancelLabel={t("tray.quitDialog.keepRunning")}
        confirmLabel={t("tray.quit")}
        onConfirm={() => void quit()}
        onCancel={() => setQuitBots(null)}
      />
    </>
  );
}
