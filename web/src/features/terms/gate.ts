import { useCallback, useEffect, useState } from "react";
import { useAlive } from "../../lib/poll";
import { termsStatus } from "./api";

export type TermsDecision = "loading" | "needed" | "accepted";

/** `terms_status` once on mount; a failed call counts as "needed". */
export function useTermsGate(): { decision: TermsDecision; accepted: () => void } {
  const [decision, setDecision] = useState<TermsDecision>("loading");
  const alive = useAlive();
  useEffect(() => {
    termsStatus()
      .then((s) => alive() && setDecision(s?.accepted === true ? "accepted" : "needed"))
      .catch(() => alive() && setDecision("needed"));
  }, [alive]);
  const accepted = useCallback(() => setDecision("accepted"), []);
  return { decision, accepted };
}

/** The page is shown when the route is the positions page or the terms are accepted. */
export function pageAreaFor(decision: TermsDecision, routeId: string): "page" | "terms" | "nothing" {
  if (routeId === "positions" || decision === "accepted") return "page";
  return decision === "needed" ? "terms" : "nothing";
}
