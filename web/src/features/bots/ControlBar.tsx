// The control bar of a signal bot and the message line under it.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Link } from "../../router/hooks";
import { Button, type ButtonSize } from "../../ui/Button";
import { StatusPill } from "../../ui/Chip";
import {
  setControlMessage,
  signalButtons,
  signalClose,
  signalDelete,
  signalStart,
  signalStop,
  useBotBusy,
  useControlMessage,
  type ControlButton,
  type ControlButtonId,
  type SignalActionEnv,
} from "./control";
import { signalBotKey, signalPill, type Pill, type SignalBotRow } from "../../data/bots/rows";
import { lineText } from "../../data/bots/refusal";

export interface SignalControlBarProps {
  row: SignalBotRow;
  env: SignalActionEnv;
  storeBusy: boolean;
  size?: ButtonSize;
  /** Lists leave the pill out: the state has its own column there. */
  pill?: boolean;
  startLabel?: string;
  startBlockedReason?: string;
}

export function SignalControlBar({ row, env, storeBusy, size = "sm", pill = true, startLabel, startBlockedReason }: SignalControlBarProps) {
  const keyBusy = useBotBusy(signalBotKey(row));
  const buttons = signalButtons(row, { storeBusy, keyBusy, startLabel, startBlockedReason });
  const act: Record<ControlButtonId, () => Promise<void>> = {
    pause: () => signalStop(row, env),
    start: () => signalStart(row, env),
    stopClose: () => signalClose(row, env),
    delete: () => signalDelete(row, env),
  };
  return <ControlButtonBar buttons={buttons} pill={pill ? signalPill(row) : null} size={size} onRun={(id) => void act[id]()} />;
}

export interface ControlButtonBarProps {
  buttons: ControlButton[];
  /** Lists leave the pill out: the state has its own column there. */
  pill: Pill | null;
  size: ButtonSize;
  onRun: (id: ControlButtonId) => void;
}

/** A bot's state pill and its control buttons, for signal and strategy bots alike. */
export function ControlButtonBar({ buttons, pill, size, onRun }: ControlButtonBarProps) {
  const { t } = useTranslation();
  return (
    <div className="oe-controlbar" data-size={size}>
      {pill ? <StatusPill status={pill.status} label={t(pill.labelKey)} /> : null}
      {buttons.map((b) => (
        <Button
          key={b.id}
          size={size}
          variant={b.variant}
          disabled={b.disabled}
          disabledReason={b.disabled ? b.tip : undefined}
          title={b.disabled ? undefined : b.tip}
          data-action={b.id}
          onClick={() => onRun(b.id)}
        >
          {b.label}
        </Button>
      ))}
    </div>
  );
}

/** The message of a bot key (or another line id), with its fix link, undo and items. */
export function ControlMessageLine({ id }: { id: string }) {
  const { t } = useTranslation();
  const message = useControlMessage(id);
  const [undoing, setUndoing] = useState(false);
  if (!message) return null;
  const undo = message.undo;
  return (
    <div className="oe-controlmsg" data-tone={message.tone} role="status" aria-live="polite">
      <span className="oe-controlmsg__text">
        {lineText(message.text)}
        {message.link ? (
          <>
            {" · "}
            <Link to={message.link.to}>{lineText(message.link.label)}</Link>
          </>
        ) : null}
        {undo ? (
          <>
            {" "}
            <Button
              size="xs"
              variant="secondary"
              disabled={undoing}
              aria-busy={undoing || undefined}
              onClick={() => {
                if (undoing) return;
                setUndoing(true);
                void Promise.resolve(undo.run())
                  .catch(() => {})
                  .finally(() => setUndoing(false));
              }}
            >
              {lineText(undo.label)}
            </Button>
          </>
        ) : null}
      </span>
      {message.items?.length ? (
        <ul className="oe-controlmsg__items">
          {message.items.map((it, i) => (
            <li key={i}>
              {it.ok === true ? "✓ " : it.ok === false ? "✗ " : ""}
              {lineText(it.text)}
              {it.ok !== true && it.link ? (
                <>
                  {" · "}
                  <Link to={it.link.to}>{lineText(it.link.label)}</Link>
                </>
              ) : null}
            </li>
          ))}
        </ul>
      ) : null}
      <button type="button" className="oe-controlmsg__dismiss" aria-label={t("botControl.dismiss")} onClick={() => setControlMessage(id, null)}>
        ×
      </button>
    </div>
  );
}
