// Backup: the data-folder backups, the bot settings file's export and import,
// and what an update keeps.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText, splitCode, strategyErrorText, translateErrorCode } from "../../bridge/errors";
import * as gen from "../../bridge/commands.gen";
import { hasKey } from "../../i18n";
import { formatDateTime, formatNumber } from "../../lib/format";
import { useAlive } from "../../lib/poll";
import { Button } from "../../ui/Button";
import { EmptyState } from "../../ui/controls/basic";
import { DataTable, type Column } from "../../ui/controls/DataTable";
import { Icon } from "../../ui/icons";
import { Panel } from "../../ui/Panel";
import type { BackupEntry, ImportReport, ImportRow } from "../../bridge/records.gen";

export type { BackupEntry, ImportReport, ImportRow } from "../../bridge/records.gen";

type T = (k: string, o?: Record<string, unknown>) => string;
const pad = (n: number) => String(n).padStart(2, "0");

/** The export file's stamp in local time: "YYYYMMDD-HHMM". */
export function exportStamp(d: Date): string {
  return `${d.getFullYear()}${pad(d.getMonth() + 1)}${pad(d.getDate())}-${pad(d.getHours())}${pad(d.getMinutes())}`;
}

const UNITS = ["B", "KB", "MB", "GB"];

/** A byte count in the largest unit that keeps it at least 1: "900 B", "1.5 MB". */
export function sizeText(bytes: number): string {
  let v = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  let u = 0;
  while (v >= 1024 && u < UNITS.length - 1) {
    v /= 1024;
    u += 1;
  }
  return `${formatNumber(v, { maximumFractionDigits: u === 0 ? 0 : 1 })} ${UNITS[u]}`;
}

export function reasonText(e: BackupEntry, t: T): string {
  if (e.kind !== "update") return t("settings.backup.reasonManual");
  return t("settings.backup.reasonUpdate", { from: e.fromVersion || "?", to: e.toVersion || "?" });
}

type ReportRow = ImportRow & { side: "signal" | "strategy"; key: string };

export function importRows(r: ImportReport | null): ReportRow[] {
  if (!r) return [];
  const side = (rows: unknown, s: ReportRow["side"]) =>
    (Array.isArray(rows) ? (rows as ImportRow[]) : []).map((row, i) => ({ ...row, side: s, key: `${s}-${i}` }));
  return [...side(r.signalBots, "signal"), ...side(r.strategyBots, "strategy")];
}

export function importBotText(r: ReportRow, t: T): string {
  if (!r.kind) return t("settings.backup.unreadableEntry");
  if (r.side === "strategy") return [r.kind === "grid" ? "Grid" : "DCA", r.name, r.symbol].filter((p) => !!p).join(" · ");
  const labelKey = `bots.kind.${r.kind}`;
  return t("settings.backup.signalBot", { kind: hasKey(labelKey) ? t(labelKey) : r.kind });
}

export function importReasonText(r: ReportRow): string {
  const raw = r.code ?? "";
  if (r.side === "strategy" && hasKey(`strategy.errors.${splitCode(raw).code}`)) return strategyErrorText(raw);
  return translateErrorCode(raw);
}

function BackupsPanel({ busy, setBusy }: { busy: Busy; setBusy: (b: Busy) => void }) {
  const { t } = useTranslation();
  const [list, setList] = useState<BackupEntry[] | null>(null);
  const [listError, setListError] = useState<string | null>(null);
  const [runError, setRunError] = useState<string | null>(null);
  const alive = useAlive();

  const load = useCallback(async () => {
    try {
      const rows = await gen.backupList();
      if (!alive()) return;
      setList(Array.isArray(rows) ? rows : []);
      setListError(null);
    } catch (err) {
      if (alive()) setListError(errorText(err, t("settings.backup.listFailed")));
    }
  }, [t]);
  useEffect(() => {
    void load();
  }, [load]);

  const backUp = async () => {
    setBusy("backup");
    setRunError(null);
    try {
      await gen.backupNow();
    } catch (err) {
      if (alive()) setRunError(errorText(err, t("settings.backup.failed")));
    }
    if (alive()) setBusy(null);
    await load();
  };

  const columns: Column<BackupEntry>[] = [
    { id: "taken", header: t("settings.backup.col.taken"), keep: true, cell: (e) => formatDateTime(e.atMs) },
    { id: "reason", header: t("settings.backup.col.reason"), cell: (e) => reasonText(e, t) },
    { id: "size", header: t("settings.backup.col.size"), numeric: true, cell: (e) => sizeText(e.sizeBytes) },
  ];

  return (
    <Panel
      title={t("settings.backup.listTitle")}
      aside={
        <div className="oe-backup__aside">
          <Button size="sm" variant="ghost" onClick={() => void gen.backupOpenDir().catch(() => {})}>
            <Icon name="folder" size={14} />
            {t("settings.backup.openFolder")}
          </Button>
          <Button size="sm" variant="secondary" disabled={busy !== null} onClick={() => void backUp()}>
            {t(busy === "backup" ? "settings.backup.running" : "settings.backup.now")}
          </Button>
        </div>
      }
    >
      {listError !== null ? (
        <EmptyState tone="error" title={listError} />
      ) : (
        <DataTable
          label={t("settings.backup.listTitle")}
          columns={columns}
          rows={list ?? []}
          rowKey={(e) => e.name}
          loading={list === null}
          skeletonRows={2}
          compact
          bare
          empty={<EmptyState title={t("settings.backup.empty")} detail={t("settings.backup.emptyDetail")} />}
        />
      )}
      {runError ? (
        <p className="oe-backup__error" role="alert">
          {runError}
        </p>
      ) : null}
      <p className="oe-panel__note">{t("settings.backup.contents")}</p>
    </Panel>
  );
}

type Busy = "backup" | "export" | "import" | null;

function SettingsFilePanel({ busy, setBusy }: { busy: Busy; setBusy: (b: Busy) => void }) {
  const { t } = useTranslation();
  const [error, setError] = useState<string | null>(null);
  const [path, setPath] = useState<string | null>(null);
  const [report, setReport] = useState<ImportReport | null>(null);
  const chooser = useRef<HTMLInputElement>(null);

  const exportFile = async () => {
    setBusy("export");
    setError(null);
    setPath(null);
    try {
      const written = await gen.settingsExportFile({ stamp: exportStamp(new Date()) });
      setPath(typeof written === "string" ? written : "");
    } catch (err) {
      setError(errorText(err, t("settings.backup.exportFailed")));
    } finally {
      setBusy(null);
    }
  };

  const importFile = async (file: File) => {
    setBusy("import");
    setError(null);
    setReport(null);
    try {
      const json = await file.text();
      const r = await gen.settingsImport({ json });
      setReport(r && typeof r === "object" ? r : { signalBots: [], strategyBots: [] });
    } catch (err) {
      setError(errorText(err, t("settings.backup.importFailed")));
    } finally {
      setBusy(null);
    }
  };

  const rows = importRows(report);
  const ok = rows.filter((r) => r.ok).length;
  const columns: Column<ReportRow>[] = [
    { id: "bot", header: t("settings.backup.col.bot"), keep: true, cell: (r) => importBotText(r, t) },
    {
      id: "result",
      header: t("settings.backup.col.result"),
      cell: (r) =>
        r.ok ? (
          t(r.side === "strategy" ? "settings.backup.created" : "settings.backup.replaced")
        ) : (
          <span className="oe-backup__refused">
            {t("settings.backup.refused")}: {importReasonText(r)}
          </span>
        ),
    },
  ];

  return (
    <Panel title={t("settings.backup.fileTitle")}>
      <p className="oe-backup__text">{t("settings.backup.fileHolds")}</p>
      <p className="oe-backup__text">{t("settings.backup.importRule")}</p>
      <div className="oe-backup__actions">
        <Button size="sm" variant="secondary" disabled={busy !== null} onClick={() => void exportFile()}>
          {t(busy === "export" ? "settings.backup.exporting" : "settings.backup.export")}
        </Button>
        <Button size="sm" variant="secondary" disabled={busy !== null} onClick={() => chooser.current?.click()}>
          {t(busy === "import" ? "settings.backup.importing" : "settings.backup.import")}
        </Button>
        <input
          ref={chooser}
          className="oe-backup__file"
          type="file"
          accept="application/json,.json"
          hidden
          aria-hidden="true"
          tabIndex={-1}
          onChange={(ev) => {
            const input = ev.currentTarget;
            const file = input.files?.[0];
            // Reset so that choosing the same file again fires a change.
            input.value = "";
            if (file) void importFile(file);
          }}
        />
      </div>
      {path !== null ? (
        <div className="oe-backup__saved">
          <span>{t("settings.backup.exported", { path })}</span>
          <Button size="sm" variant="ghost" onClick={() => void gen.settingsExportOpenDir().catch(() => {})}>
            <Icon name="folder" size={14} />
            {t("settings.backup.openFolder")}
          </Button>
        </div>
      ) : null}
      {error ? (
        <p className="oe-backup__error" role="alert">
          {error}
        </p>
      ) : null}
      {report ? (
        <div className="oe-backup__report">
          <p className="oe-backup__summary">{t("settings.backup.importSummary", { ok, total: rows.length })}</p>
          <DataTable
            label={t("settings.backup.importResult")}
            columns={columns}
            rows={rows}
            rowKey={(r) => r.key}
            compact
            empty={<EmptyState title={t("settings.backup.importEmpty")} />}
          />
        </div>
      ) : null}
    </Panel>
  );
}

function PromisesPanel() {
  const { t } = useTranslation();
  return (
    <Panel title={t("settings.backup.promiseTitle")}>
      <ul className="oe-backup__promises">
        {["keeps", "backup", "liveBlocks", "signal", "strategy"].map((k) => (
          <li key={k}>{t(`settings.backup.promise.${k}`)}</li>
        ))}
      </ul>
    </Panel>
  );
}

export function BackupTab() {
  const [busy, setBusy] = useState<Busy>(null);
  return (
    <div className="oe-backup">
      <BackupsPanel busy={busy} setBusy={setBusy} />
      <SettingsFilePanel busy={busy} setBusy={setBusy} />
      <PromisesPanel />
    </div>
  );
}
