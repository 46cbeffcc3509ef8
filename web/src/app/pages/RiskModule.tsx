// Risk & safety, loaded on first use, with its live readiness section.
import { useTranslation } from "react-i18next";
import { LiveReadiness } from "../../features/preflight/LiveReadiness";
import { RiskPage } from "../../features/safety/RiskPage";
import { useDeskContext } from "../../data/workspace/context";

export { RiskPage };

export function RiskWithReadiness() {
  const { t } = useTranslation();
  const { foreignFill } = useDeskContext();
  const alarms = foreignFill?.alarms.length ?? 0;
  return <RiskPage preflight={{ body: <LiveReadiness />, status: alarms > 0 ? t("foreignFill.state.alarm") : null, attention: alarms > 0 }} />;
}

export default RiskWithReadiness;
