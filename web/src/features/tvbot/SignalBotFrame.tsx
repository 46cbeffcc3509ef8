// The frame the alert-driven signal bots' pages (TradingView, Pine) share:
// the title with Save, the control bar and its message line, the mode panel
// and its dialog, the open positions, the form's panels and the lines that
// say why it cannot be saved.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useRoute } from "../../router/hooks";
import { navigate } from "../../router/router";
import { Button } from "../../ui/Button";
import { PageFrame } from "../../ui/PageFrame";
import { ControlMessageLine, SignalControlBar, type SignalActionEnv } from "../bots";
import type { SignalBotRow } from "../../data/bots/rows";
import type { BotConfig, OpenPositionView } from "../../data/bots/types";
import type { ChosenMode } from "./useSignalBotPage";
import { LiveModePanel, type SignalLiveControl } from "../live";
import { PositionsTable, positionRows } from "../positions";
import { useDeskContext } from "../../data/workspace/context";

export interface SignalBotFramePage {
  row: SignalBotRow;
  saved: BotConfig | null;
  mode: ChosenMode;
  setMode: (m: ChosenMode) => void;
  live: SignalLiveControl;
  liveDialog: ReactNode;
  armAndStart: () => Promise<void>;
  start: () => Promise<string | null>;
  startLabel: string | undefined;
  startBlockedReason: string | undefined;
  positions: OpenPositionView[];
  generation: number;
  canSave: boolean;
  save: () => Promise<void>;
  blockText: string | null;
  baseError: string | null;
  saveError: string | null;
}

export interface SignalBotFrameProps {
  title: string;
  saveLabel: string;
  /** The control message line's key: the bot's kind. */
  controlKey: string;
  className: string;
  page: SignalBotFramePage;
  right: ReactNode;
  /** Notes between the mode panel and the positions. */
  banners?: ReactNode;
  /** The form's panels. */
  form: ReactNode;
  /** What follows the form's error lines. */
  children?: ReactNode;
}

function ErrorLine({ text }: { text: string | null }) {
  return text ? (
    <p className="oe-form__error" role="alert">
      {text}
    </p>
  ) : null;
}

export function SignalBotFrame({ title, saveLabel, controlKey, className, page, right, banners, form, children }: SignalBotFrameProps) {
  const { t } = useTranslation();
  const { desk } = useDeskContext();
  const { route } = useRoute();
  const status = desk.status;
  const env: SignalActionEnv = {
    desk,
    pageStart: page.start,
    arm: () => void page.armAndStart(),
    currentPath: () => route.path,
    navigate: (p) => navigate(p),
  };
  const rows = positionRows(page.positions, status.marks, status.vaultResetLiveAt);

  return (
    <PageFrame
      title={title}
      crumbs={[{ label: t("nav.groups.bots"), to: "/bots" }]}
      save={
        <Button size="sm" variant="secondary" disabled={!page.canSave} disabledReason={page.blockText ?? undefined} onClick={() => void page.save()}>
          {saveLabel}
        </Button>
      }
      right={right}
    >
      <div className={className}>
        <SignalControlBar row={page.row} env={env} storeBusy={desk.busy} size="sm" startLabel={page.startLabel} startBlockedReason={page.startBlockedReason} />
        <ControlMessageLine id={controlKey} />
        <LiveModePanel config={page.saved} mode={page.mode} onModeChange={page.setMode} busy={desk.busy} control={page.live} />
        {page.liveDialog}
        {banners}
        {rows.length > 0 ? (
          <section className="oe-tvbot__positions">
            <h2 className="oe-section__title">{t("table.openPositions")}</h2>
            <PositionsTable rows={rows} onClose={(signalId, kind) => desk.closePosition(signalId, kind)} />
          </section>
        ) : null}
        <div key={page.generation} className="oe-tvbot__form">
          {form}
        </div>
        <ErrorLine text={page.baseError} />
        <ErrorLine text={page.blockText} />
        <ErrorLine text={page.saveError} />
        {children}
      </div>
    </PageFrame>
  );
}
