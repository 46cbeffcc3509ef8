// Devices: the relay check, a single-use pairing QR with its countdown, the
// link's state, and what a paired phone may and may not do.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText, translateErrorCode } from "../../bridge/errors";
import * as gen from "../../bridge/commands.gen";
import { usePoll } from "../../lib/poll";
import { Button } from "../../ui/Button";
import { StatusPill } from "../../ui/Chip";
import { EmptyState } from "../../ui/controls/basic";
import { Panel } from "../../ui/Panel";
import { LINK_PILL, LINK_STATE_NAMES, type LinkStateView } from "./linkState";
import { QrCode } from "./QrCode";
import type { PairingView } from "../../bridge/records.gen";

export type { PairingView } from "../../bridge/records.gen";

export const RELAY_EVERY_MS = 30_000;
export const PAIRING_EVERY_MS = 1_000;
const URGENT_MS = 15_000;

type Relay = "checking" | "up" | "down";

/** Whole seconds left, rounded up. */
export const secondsLeft = (remainingMs: number) => Math.max(0, Math.ceil(remainingMs / 1000));

/** The countdown bar's share, 0 to 1. */
export const barShare = (p: PairingView) => (p.ttlMs > 0 ? Math.min(1, Math.max(0, p.remainingMs / p.ttlMs)) : 0);

const asPairing = (v: unknown): PairingView | null => (v && typeof v === "object" ? (v as PairingView) : null);

function PairingBlock({ pairing, busy, onCancel }: { pairing: PairingView; busy: boolean; onCancel: () => void }) {
  const { t } = useTranslation();
  const urgent = pairing.remainingMs <= URGENT_MS;
  return (
    <div className="oe-pairing">
      <QrCode text={pairing.qr ?? ""} label={t("link.qrAlt")} />
      <div className="oe-pairing__side">
        <p className="oe-pairing__count" data-urgent={urgent ? "true" : undefined}>
          <span className="oe-pairing__secs">{secondsLeft(pairing.remainingMs)}</span> {t("link.seconds")}
        </p>
        <div className="oe-pairing__bar" aria-hidden="true">
          <span className="oe-pairing__fill" style={{ width: `${barShare(pairing) * 100}%` }} />
        </div>
        <p className="oe-pairing__warn">{t("link.singleUse")}</p>
        <Button size="sm" variant="secondary" disabled={busy} onClick={onCancel}>
          {t("link.cancel")}
        </Button>
      </div>
    </div>
  );
}

function PhonePairing() {
  const { t } = useTranslation();
  const [relay, setRelay] = useState<Relay>("checking");
  const [pairing, setPairing] = useState<PairingView | null>(null);
  const [link, setLink] = useState<LinkStateView>({ state: "unpaired" });
  const [ended, setEnded] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [recheck, setRecheck] = useState(0);

  usePoll(
    async (alive) => {
      setRelay("checking");
      let up = false;
      try {
        up = (await gen.linkRelayHealth()) === true;
      } catch {
        up = false;
      }
      if (alive()) setRelay(up ? "up" : "down");
    },
    RELAY_EVERY_MS,
    "fixed",
    true,
    [recheck],
  );

  const showPairing = (p: PairingView | null) => {
    if (p && p.qr) {
      setPairing(p);
      return;
    }
    setPairing(null);
    if (p?.expiredReason) setEnded(p.expiredReason);
  };

  usePoll(
    async (alive) => {
      const [p, l] = await Promise.allSettled([gen.linkPairingStatus(), gen.linkState()]);
      if (!alive()) return;
      if (p.status === "fulfilled") showPairing(asPairing(p.value));
      if (l.status === "fulfilled" && l.value && LINK_STATE_NAMES.includes(l.value.state)) setLink(l.value);
    },
    PAIRING_EVERY_MS,
    "fixed",
  );

  const start = async () => {
    setBusy(true);
    setError(null);
    try {
      const p = asPairing(await gen.linkBeginPairing());
      setEnded(null);
      showPairing(p);
    } catch (err) {
      setError(errorText(err, t("link.error")));
    } finally {
      setBusy(false);
    }
  };

  const cancel = async () => {
    setBusy(true);
    try {
      await gen.linkCancelPairing();
      setPairing(null);
    } catch {
      // Left shown: the next poll says whether it is still open.
    } finally {
      setBusy(false);
    }
  };

  const aside = (
    <span className="oe-pairing__aside">
      {link.state === "retrying" && typeof link.in_secs === "number" ? <span className="oe-pairing__retry">{t("link.retryIn", { secs: link.in_secs })}</span> : null}
      <StatusPill status={LINK_PILL[link.state]} label={t(`link.state.${link.state}`)} />
    </span>
  );

  let body;
  if (relay === "checking" && !pairing) body = <p className="oe-pairing__checking">{t("link.checking")}</p>;
  else if (relay === "down")
    body = (
      <EmptyState
        title={t("link.unavailableTitle")}
        detail={t("link.unavailableBody")}
        actions={
          <Button size="sm" variant="secondary" onClick={() => setRecheck((n) => n + 1)}>
            {t("link.checkAgain")}
          </Button>
        }
      />
    );
  else if (pairing?.qr) body = <PairingBlock pairing={pairing} busy={busy} onCancel={() => void cancel()} />;
  else
    body = (
      <div className="oe-pairing__start">
        {ended ? <p className="oe-pairing__ended">{translateErrorCode(ended)}</p> : null}
        <Button size="sm" disabled={busy} onClick={() => void start()}>
          {t(ended ? "link.newCode" : "link.start")}
        </Button>
      </div>
    );

  return (
    <Panel title={t("link.title")} aside={aside}>
      <p className="oe-pairing__lede">{t("link.lede")}</p>
      {link.state === "stopped" && link.message ? (
        <p className="oe-pairing__error" role="alert">
          {translateErrorCode(link.message)}
        </p>
      ) : null}
      {body}
      {error ? (
        <p className="oe-pairing__error" role="alert">
          {error}
        </p>
      ) : null}
    </Panel>
  );
}

function ListPanel({ title, items, mark }: { title: string; items: string[]; mark: "yes" | "no" | "plain" }) {
  const { t } = useTranslation();
  return (
    <Panel title={t(title)}>
      <ul className="oe-devices__list" data-mark={mark}>
        {items.map((k) => (
          <li key={k}>{t(k)}</li>
        ))}
      </ul>
    </Panel>
  );
}

export function DevicesTab() {
  const { t } = useTranslation();
  return (
    <div className="oe-devices">
      <PhonePairing />
      <p className="oe-devices__note">{t("settings.devices.appNote")}</p>
      <div className="oe-devices__grid">
        <ListPanel
          title="settings.devices.canTitle"
          mark="yes"
          items={["settings.devices.can.status", "settings.devices.can.stop", "settings.devices.can.close", "settings.devices.can.start"]}
        />
        <ListPanel
          title="settings.devices.cannotTitle"
          mark="no"
          items={["settings.devices.cannot.settings", "settings.devices.cannot.keys", "settings.devices.cannot.live", "settings.devices.cannot.funds"]}
        />
        <ListPanel
          title="settings.devices.securityTitle"
          mark="plain"
          items={["settings.devices.security.qr", "settings.devices.security.signed", "settings.devices.security.relay", "settings.devices.security.local"]}
        />
      </div>
    </div>
  );
}
