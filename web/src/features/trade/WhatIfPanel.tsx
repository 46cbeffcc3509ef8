// Portfolio stress with one more trade or bot: priced by the risk view once
// the candidate holds still; an answer to an older candidate is dropped.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../../bridge/errors";
import { useAlive } from "../../lib/poll";
import { Link } from "../../router/hooks";
import { Chip } from "../../ui/Chip";
import { FactsList, Panel } from "../../ui/Panel";
import * as api from "./api";
import { WHATIF_DELAY_MS } from "./request";
import type { WhatIfCandidate, WhatIfResult } from "./types";
import { whatIfLines } from "./whatIf";

type Answer = { result: WhatIfResult } | { failed: string };

export function WhatIfPanel({ candidate }: { candidate: WhatIfCandidate | null }) {
  const { t } = useTranslation();
  const [answer, setAnswer] = useState<Answer | null>(null);
  const alive = useAlive();
  const seq = useRef(0);
  const key = candidate ? JSON.stringify(candidate) : "";
  const latest = useRef(candidate);
  latest.current = candidate;

  useEffect(() => {
    const mine = ++seq.current;
    const c = latest.current;
    if (!c) return;
    const timer = setTimeout(() => {
      api.whatIf(c).then(
        (result) => {
          if (alive() && mine === seq.current) setAnswer({ result });
        },
        (err) => {
          if (alive() && mine === seq.current) setAnswer({ failed: errorText(err, t("whatIf.failed")) });
        },
      );
    }, WHATIF_DELAY_MS);
    return () => clearTimeout(timer);
    // The candidate's content, not its identity, asks for a new answer.
  }, [key]);

  if (!candidate) return null;
  const lines = answer && "result" in answer ? whatIfLines(answer.result, candidate.type === "strategy") : null;
  return (
    <Panel title={t("whatIf.title")} aside={lines?.sample ? <Chip tone="warn">{t("whatIf.sample")}</Chip> : undefined}>
      <div className="oe-whatif" aria-live="polite">
        {answer === null ? <p className="oe-note">{t("whatIf.computing")}</p> : null}
        {answer && "failed" in answer ? (
          <p className="oe-note" data-tone="error" role="alert">
            {answer.failed}
          </p>
        ) : null}
        {lines ? (
          <>
            <p className="oe-whatif__stress">{lines.stress}</p>
            <FactsList
              rows={[
                { label: lines.candidate.label, value: lines.candidate.value, tone: lines.candidate.down ? "down" : undefined },
                { label: t("whatIf.beta"), value: lines.beta },
              ]}
            />
            {lines.error ? (
              <p className="oe-note" data-tone="error">
                {lines.error}
              </p>
            ) : null}
            {lines.excluded ? <p className="oe-note">{lines.excluded}</p> : null}
          </>
        ) : null}
        <Link to="/risk?s=portfolio">{t("whatIf.link")}</Link>
      </div>
    </Panel>
  );
}
