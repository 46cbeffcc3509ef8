// Small preset pieces shown wherever a preset is named: its evidence tag, the
// previous-stop tag, and the "Historical simulation" meta line.
import { useTranslation } from "react-i18next";
import { formatSignedPercent } from "../../lib/format";
import { StatusPill } from "../../ui/Chip";
import { InfoTip } from "../../ui/Panel";
import { Tooltip } from "../../ui/Tooltip";
import { presetEvidence, testSplit, type PresetView } from "./logic";

export function PreviousStopTag({ preset, long }: { preset: Pick<PresetView, "historyStopRule">; long?: boolean }) {
  const { t } = useTranslation();
  if (preset.historyStopRule !== "previous") return null;
  if (long) return <span className="oe-presettag">{t("strategy.stopRule.previousLong")}</span>;
  return (
    <Tooltip content={t("strategy.stopRule.previousLong")}>
      <span className="oe-presettag" tabIndex={0}>
        {t("strategy.stopRule.previousShort")}
      </span>
    </Tooltip>
  );
}

/** Proven: "Under review" (only where no verdict pill stands beside it); experimental: the test mean. */
export function PresetEvidenceTag({ preset, besideVerdict }: { preset: PresetView; besideVerdict?: boolean }) {
  const { t } = useTranslation();
  if (presetEvidence(preset) === "proven") {
    if (besideVerdict) return null;
    return (
      <Tooltip content={t("strategy.preset.evidence.provenTip")}>
        <span tabIndex={0}>
          <StatusPill status="underReview" label={t("strategy.preset.verdict.review")} />
        </span>
      </Tooltip>
    );
  }
  const split = testSplit(preset);
  return (
    <>
      <Tooltip content={t("strategy.preset.evidence.experimentalTip")}>
        <span tabIndex={0}>
          <StatusPill status="idle" label={split ? t("strategy.preset.evidence.experimentalMean", { mean: formatSignedPercent(split.meanPerBotMonthPct) }) : t("strategy.preset.evidence.experimental")} />
        </span>
      </Tooltip>{" "}
      <PreviousStopTag preset={preset} />
    </>
  );
}

export function SimulationMeta() {
  const { t } = useTranslation();
  return (
    <p className="oe-metaline">
      {t("strategy.preset.simulation")}{" "}
      <InfoTip
        label={t("strategy.preset.simulation")}
        content={
          <>
            {t("strategy.preset.simulationLabel")}
            <br />
            {t("strategy.preset.testMeanNote")}
          </>
        }
        size="sm"
      />
    </p>
  );
}
