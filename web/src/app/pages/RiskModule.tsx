// Risk & safety, loaded on first use, with its live readiness section.
import { LiveReadiness } from "../../features/preflight/LiveReadiness";
import { RiskPage } from "../../features/safety/RiskPage";

export { RiskPage };

export default function RiskWithReadiness() {
  return <RiskPage preflight={{ body: <LiveReadiness /> }} />;
}
