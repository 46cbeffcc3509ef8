// The update banner above the pages and the Updates panel of the About tab.
import { useTranslation } from "react-i18next";
import { formatDate, formatDateTime, DASH } from "../../lib/format";
import { Button } from "../../ui/Button";
import { StatusPill } from "../../ui/Chip";
import { FactsList, Panel } from "../../ui/Panel";
import { bannerShown, checkForUpdates, dismissUpdate, installUpdate, progressPercent, useUpdateStore, type UpdateState } from "./store";

function DownloadLine({ s }: { s: UpdateState }) {
  const { t } = useTranslation();
  const pct = progressPercent(s.progress);
  return <p className="oe-update__line">{pct === null ? t("update.downloadingNoSize") : t("update.downloading", { pct })}</p>;
}

function InstallButton({ s }: { s: UpdateState }) {
  const { t } = useTranslation();
  const busy = s.status === "installing";
  return (
    <Button size="sm" disabled={busy} onClick={() => void installUpdate()}>
      {t(busy ? "update.installing" : "update.install")}
    </Button>
  );
}

export function UpdateBanner() {
  const { t } = useTranslation();
  const s = useUpdateStore();
  if (!bannerShown(s) || !s.available) return null;
  const installing = s.status === "installing";
  const version = s.available.version;
  return (
    <div className="oe-banner oe-update" data-tone="info" role="status">
      <div className="oe-update__text">
        <strong>{t("update.available", { version })}</strong>
        {installing ? <DownloadLine s={s} /> : <p className="oe-update__line">{t("update.restartNote")}</p>}
        {s.error ? (
          <p className="oe-update__error" role="alert">
            {s.error}
          </p>
        ) : null}
      </div>
      <div className="oe-update__actions">
        {installing ? null : (
          <Button size="sm" variant="ghost" onClick={() => dismissUpdate(version)}>
            {t("update.later")}
          </Button>
        )}
        <InstallButton s={s} />
      </div>
    </div>
  );
}

function StatusAside({ s }: { s: UpdateState }) {
  const { t } = useTranslation();
  switch (s.status) {
    case "available":
    case "installing":
      return s.available ? <StatusPill status="needsSetup" label={t("update.availableChip", { version: s.available.version })} /> : null;
    case "upToDate":
      return <StatusPill status="ok" label={t("update.upToDate")} />;
    case "error":
      return <StatusPill status="error" label={t("update.checkFailed")} />;
    case "noInfo":
      return <StatusPill status="idle" label={t("update.noInfo")} />;
    case "noKey":
      return <StatusPill status="idle" label={t("update.noKey")} />;
    case "off":
      return <StatusPill status="idle" label={t("update.offTestnet")} />;
    default:
      return null;
  }
}

export function UpdatesPanel({ appVersion }: { appVersion: string | null }) {
  const { t } = useTranslation();
  const s = useUpdateStore();
  const checking = s.status === "checking";
  const installing = s.status === "installing";
  const installed = s.current ?? appVersion ?? DASH;
  const latest = s.available ? s.available.version : s.status === "upToDate" ? installed : DASH;
  const offer = !!s.available && (s.status === "available" || installing);
  return (
    <Panel title={t("update.title")} aside={<StatusAside s={s} />}>
      <FactsList
        rows={[
          { label: t("update.current"), value: installed },
          { label: t("update.latest"), value: latest },
          ...(s.available?.dateMs != null ? [{ label: t("update.published"), value: formatDate(s.available.dateMs) }] : []),
          { label: t("update.checkedAt"), value: s.checkedAt === null ? t("update.notChecked") : formatDateTime(s.checkedAt) },
          { label: t("update.schedule"), value: t("update.scheduleValue") },
        ]}
      />
      {s.available?.notes ? (
        <div className="oe-update__notes">
          <h3 className="oe-update__notestitle">{t("update.notes")}</h3>
          <p className="oe-update__notestext">{s.available.notes}</p>
        </div>
      ) : null}
      {s.error ? (
        <p className="oe-update__error" role="alert">
          {s.error}
        </p>
      ) : null}
      {installing ? <DownloadLine s={s} /> : null}
      <div className="oe-update__actions">
        <Button size="sm" variant="secondary" disabled={checking || installing} onClick={() => void checkForUpdates()}>
          {t(checking ? "update.checking" : "update.check")}
        </Button>
        {offer ? <InstallButton s={s} /> : null}
      </div>
      <p className="oe-panel__note">
        {s.status === "off" ? t("update.offTestnetNote") : s.status === "noKey" ? t("update.noKeyNote") : t("update.signedNote")}
        {s.available ? ` ${t("update.restartNote")} ${t("update.backupNote")}` : null}
      </p>
    </Panel>
  );
}
