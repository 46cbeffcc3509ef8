// The Mode panel of a signal bot page: Paper or Live, the pilot, and going
// back to paper (closing real positions only when the user types CLOSE).
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { formatNumber } from "../../lib/format";
import { Link } from "../../router/hooks";
import { Button } from "../../ui/Button";
import { LiveChip, PaperChip } from "../../ui/Chip";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { Panel } from "../../ui/Panel";
import { isLiveConfig } from "../../data/bots/rows";
import type { BotConfig } from "../../data/bots/types";
import { BlockerList, LiveModeSwitch, type TradeMode } from "./LiveModeSwitch";
import type { RealPosition, SignalLiveControl } from "./signal";

/** The pilot's cap per real entry of a signal bot, in USDT. */
export const SIGNAL_PILOT_CAP_USDT = 50;

const qty8 = (v: number) => formatNumber(v, { maximumFractionDigits: 8 });

export function heldLine(p: RealPosition, t: (key: string, o?: Record<string, unknown>) => string): string {
  const line = t("liveMode.signal.heldLine", {
    symbol: p.symbol,
    side: t(`signalDesk.direction.${p.direction}`),
    qty: qty8(p.qty),
    entry: qty8(p.entry),
  });
  return p.held ? `${line} · ${t("liveMode.signal.held")}` : line;
}

export interface LiveModePanelProps {
  /** The saved configuration (null before the first save). */
  config: BotConfig | null;
  /** The mode the user chose on the page. */
  mode: TradeMode;
  onModeChange: (mode: TradeMode) => void;
  busy: boolean;
  control: SignalLiveControl;
}

export function LiveModePanel({ config, mode, onModeChange, busy, control }: LiveModePanelProps) {
  const { t } = useTranslation();
  const savedLive = isLiveConfig(config);
  const armed = config?.live === true;
  const [asking, setAsking] = useState(false);
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const pilot = savedLive && armed && control.pilotLeft > 0;
  const note = savedLive
    ? armed
      ? pilot
        ? t("liveMode.panel.notePilot", { count: control.pilotLeft, cap: SIGNAL_PILOT_CAP_USDT })
        : t("liveMode.panel.noteArmed")
      : t("liveMode.panel.noteNotArmed")
    : t("liveMode.panel.notePaper");

  const choose = (m: TradeMode) => {
    setError(null);
    if (m === "paper" && savedLive) setAsking(true);
    else onModeChange(m);
  };

  const run = async (action: () => Promise<string | null>) => {
    setWorking(true);
    try {
      const err = await action();
      setAsking(false);
      if (err === null) onModeChange("paper");
      else setError(err);
    } finally {
      setWorking(false);
    }
  };

  const endPilot = async () => {
    setError(null);
    setWorking(true);
    try {
      const err = await control.onEndPilot();
      if (err !== null) setError(err);
    } finally {
      setWorking(false);
    }
  };

  const real = control.realPositions;
  const anyHeld = real.some((p) => p.held);
  const title = t("liveMode.panel.toPaperTitle");

  return (
    <Panel title={t("liveMode.panel.title")} tone={mode === "live" ? "live" : "default"} aside={savedLive ? <LiveChip /> : <PaperChip />}>
      <LiveModeSwitch value={mode} onChange={choose} blockers={savedLive ? [] : control.blockers} note={note} disabled={busy || working} />
      {savedLive && !armed && control.blockers.length > 0 ? <BlockerList blockers={control.blockers} /> : null}
      <div className="oe-toolbar oe-livemode__tools">
        {pilot ? (
          <Button size="xs" variant="ghost" disabled={busy || working} onClick={() => void endPilot()}>
            {t("liveMode.panel.endPilot")}
          </Button>
        ) : null}
        <Link to="/risk?s=preflight">{t("liveMode.panel.readiness")}</Link>
      </div>
      {error ? (
        <p className="oe-note" data-tone="error" role="alert">
          {error}
        </p>
      ) : null}
      {real.length === 0 ? (
        <ConfirmDialog
          open={asking}
          title={title}
          body={<p>{t("liveMode.panel.toPaperBody")}</p>}
          confirmLabel={t("liveMode.panel.toPaperConfirm")}
          busy={busy || working}
          onConfirm={() => void run(control.onToPaper)}
          onCancel={() => setAsking(false)}
        />
      ) : (
        <ConfirmDialog
          open={asking}
          live
          danger
          word="CLOSE"
          title={title}
          body={
            <>
              <p>{t("liveMode.panel.realBody", { count: real.length })}</p>
              <ul className="oe-livemode__positions">
                {real.map((p) => (
                  <li key={p.signalId}>{heldLine(p, t)}</li>
                ))}
              </ul>
              <p className="oe-note">{t("liveMode.panel.closeNote")}</p>
              {anyHeld ? <p className="oe-note">{t("liveMode.panel.heldNote")}</p> : null}
            </>
          }
          confirmLabel={t("liveMode.panel.closeConfirm")}
          busy={busy || working}
          alternative={{ label: t("liveMode.panel.switchLater"), onSelect: () => void run(control.onToPaper) }}
          onConfirm={() => void run(control.onCloseAndPaper)}
          onCancel={() => setAsking(false)}
        />
      )}
    </Panel>
  );
}
