// The stored keys: the list with each key's checks and actions, the add form
// and the venues table.
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../../bridge/errors";
import { scheduleUndo } from "../../lib/undo";
import { Button } from "../../ui/Button";
import { Chip } from "../../ui/Chip";
import { EmptyState } from "../../ui/controls/basic";
import { useUndoEntries } from "../../ui/UndoBar";
import { setControlMessage, ControlMessageLine } from "../bots";
import { said } from "../../data/bots/refusal";
import { exchangeName } from "../../data/exchange/store";
import type { CredentialMeta } from "../../data/vault/types";
import { useDeskContext } from "../../data/workspace/context";
import { inUseLabel, keyQueueId, liveBlockers } from "./form";
import { AddKeyForm, RenameForm, RenewForm } from "./KeyForms";
import { RevealDialog } from "./RevealDialog";
import { VenuesTable } from "./Venues";
import { formatDate } from "../../lib/format";

type RowForm = { id: string; kind: "renew" | "rename" } | null;

const localDate = (ms: number | undefined) => formatDate(ms);

export function KeyManager() {
  const { t } = useTranslation();
  const ctx = useDeskContext();
  const { vault, catalog } = ctx;
  const entries = useUndoEntries();
  const pending = useMemo(() => new Set(entries.filter((e) => e.failed === null).map((e) => e.id)), [entries]);
  const shown = vault.credentials.filter((c) => !pending.has(keyQueueId(c)));
  const [addOpen, setAddOpen] = useState(vault.credentials.length === 0);
  const [rowForm, setRowForm] = useState<RowForm>(null);
  const [revealing, setRevealing] = useState<CredentialMeta | null>(null);
  const [checked, setChecked] = useState<{ id: string; error: string | null } | null>(null);

  // The add form closes when a key arrives and opens again when none is left.
  const count = vault.credentials.length;
  const lastCount = useRef(count);
  useEffect(() => {
    if (count > lastCount.current) setAddOpen(false);
    if (count === 0) setAddOpen(true);
    lastCount.current = count;
  }, [count]);

  const name = (id: string) => exchangeName(catalog.exchanges, id);

  const toggle = (id: string, kind: "renew" | "rename") => setRowForm((f) => (f && f.id === id && f.kind === kind ? null : { id, kind }));

  const recheck = async (c: CredentialMeta) => {
    const id = keyQueueId(c);
    setChecked(null);
    try {
      await vault.recheckKey(c.exchangeId, c.label);
      setChecked({ id, error: null });
    } catch (err) {
      setChecked({ id, error: errorText(err, t("vault.error")) });
    }
  };

  const remove = (c: CredentialMeta) => {
    const id = keyQueueId(c);
    const blockers = liveBlockers(ctx.liveViews, ctx.strategy.bots, ctx.desk.loaded ? ctx.desk.status : null, (k) => t(`bots.kind.${k}`));
    if (blockers.length > 0) {
      setControlMessage(id, {
        tone: "error",
        text: said("vault.removeBlockedLive"),
        items: blockers.map((b) => ({ text: b.name, link: { to: b.path, label: said("vault.openBot") } })),
      });
      return;
    }
    setControlMessage(id, null);
    scheduleUndo({
      id,
      name: `${name(c.exchangeId)} ${c.label}`,
      commit: async () => {
        try {
          await vault.removeKey(c.exchangeId, c.label);
          return null;
        } catch (err) {
          return errorText(err, t("vault.error"));
        }
      },
    });
  };

  const row = (c: CredentialMeta) => {
    const id = keyQueueId(c);
    const many = inUseLabel(vault.credentials, c.exchangeId);
    const inUse = c.inUse !== false;
    const safety = c.safety && typeof c.safety === "object" ? (c.safety as { noIpRestriction?: boolean; rotate?: boolean; ageFrom?: string; ageDays?: number }) : null;
    const binance = c.exchangeId === "binance";
    return (
      <li key={id} className="oe-keys__row" data-key={id}>
        <div className="oe-keys__head">
          <strong>{name(c.exchangeId)}</strong>
          <span>{c.label}</span>
          <code className="oe-keys__mono" title={t("vault.keyHint")}>
            {c.apiKeyHint}
          </code>
        </div>
        <div className="oe-keys__meta">
          <Chip tone={c.permission === "tradeOnly" ? "success" : c.permission === "withdrawEnabled" ? "danger" : "neutral"}>{t(`vault.perm.${c.permission}`)}</Chip>
          {c.keyType === "ed25519" ? <Chip>Ed25519</Chip> : null}
          <span className="oe-muted">{c.updatedAt ? t("vault.renewedOn", { date: localDate(c.updatedAt) }) : t("vault.addedOn", { date: localDate(c.addedAt) })}</span>
          {many !== undefined && inUse ? <Chip tone="accent">{t("vault.keyInUse")}</Chip> : null}
        </div>
        {c.permission === "withdrawEnabled" ? <p className="oe-form__warn">{t("vault.withdrawStored")}</p> : null}
        {safety?.noIpRestriction ? (
          <p className="oe-form__warn">
            {t("vault.ipOpen")} · {binance ? t("vault.ipGuideBinance") : t("vault.ipGuide")}
          </p>
        ) : null}
        {safety?.rotate ? (
          <p className="oe-form__warn">{t(safety.ageFrom === "exchange" ? "vault.rotateExchange" : "vault.rotateVault", { count: safety.ageDays ?? 0 })}</p>
        ) : null}
        {many !== undefined && !inUse ? <p className="oe-form__warn">{t("vault.keyNotUsed", { label: many ?? "—" })}</p> : null}
        {checked?.id === id ? (
          checked.error ? (
            <p className="oe-form__error" role="alert">
              {checked.error}
            </p>
          ) : (
            <p className="oe-note" role="status">
              {t("vault.recheckDone")}
            </p>
          )
        ) : null}
        <div className="oe-keys__actions">
          {binance && inUse ? (
            <Button size="xs" variant="secondary" disabled={vault.busy} onClick={() => void recheck(c)}>
              {t("vault.recheck")}
            </Button>
          ) : null}
          <Button size="xs" variant="secondary" disabled={vault.busy} onClick={() => setRevealing(c)}>
            {t("vault.reveal.action")}
          </Button>
          <Button size="xs" variant="secondary" disabled={vault.busy} aria-expanded={rowForm?.id === id && rowForm.kind === "renew"} onClick={() => toggle(id, "renew")}>
            {t("vault.renew")}
          </Button>
          <Button size="xs" variant="secondary" disabled={vault.busy} aria-expanded={rowForm?.id === id && rowForm.kind === "rename"} onClick={() => toggle(id, "rename")}>
            {t("vault.rename")}
          </Button>
          <Button size="xs" variant="ghost" disabled={vault.busy} title={t("vault.removeTip")} onClick={() => remove(c)}>
            {t("vault.remove")}
          </Button>
        </div>
        {rowForm?.id === id && rowForm.kind === "renew" ? <RenewForm vault={vault} credential={c} onDone={() => setRowForm(null)} /> : null}
        {rowForm?.id === id && rowForm.kind === "rename" ? <RenameForm vault={vault} credential={c} onDone={() => setRowForm(null)} /> : null}
        <ControlMessageLine id={id} />
      </li>
    );
  };

  return (
    <section className="oe-panel oe-keys">
      <header className="oe-panel__head">
        <h2 className="oe-panel__title">{t("vault.keysTitle")}</h2>
        {count > 0 && !addOpen ? (
          <div className="oe-panel__aside">
            <Button size="sm" onClick={() => setAddOpen(true)}>
              {t("vault.addKey")}
            </Button>
          </div>
        ) : null}
      </header>
      <div className="oe-panel__body">
        {shown.length === 0 ? <EmptyState title={t("vault.noKeys")} detail={t("accounts.noKeys")} /> : <ul className="oe-keys__list">{shown.map(row)}</ul>}
        {addOpen ? (
          <AddKeyForm vault={vault} catalog={catalog.exchanges} catalogError={catalog.error} onRetry={catalog.retry} onCancel={count > 0 ? () => setAddOpen(false) : null} />
        ) : null}
        <VenuesTable catalog={catalog.exchanges} failed={catalog.error !== null} />
      </div>
      {revealing ? (
        <RevealDialog exchangeId={revealing.exchangeId} exchangeName={name(revealing.exchangeId)} label={revealing.label} onClose={() => setRevealing(null)} />
      ) : null}
    </section>
  );
}
