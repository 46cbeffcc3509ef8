// The risk page's "Live readiness" section: the pre-flight and the foreign-trades watch.
import { ForeignTradesPanel } from "./ForeignTradesPanel";
import { PreflightPanel } from "./PreflightPanel";

export function LiveReadiness() {
  return (
    <div className="oe-readiness">
      <PreflightPanel />
      <ForeignTradesPanel />
    </div>
  );
}
