// The compiler's view of the script: 400 ms after the last edit it is
// compiled again; an answer that arrives after a newer edit is dropped.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../../bridge/errors";
import { t } from "../../i18n";
import { pineCompile } from "./api";
import { readCompile, type CompileInfo } from "./form";

export const COMPILE_DELAY_MS = 400;

export interface PineCompileState {
  info: CompileInfo | null;
  last: CompileInfo | null;
  refused: string | null;
  busy: boolean;
}

export function usePineCompile(script: string): PineCompileState {
  const [state, setState] = useState<PineCompileState>({ info: null, last: null, refused: null, busy: false });
  const round = useRef(0);
  useEffect(() => {
    const mine = ++round.current;
    if (script.trim() === "") {
      setState((s) => ({ ...s, info: null, refused: null, busy: false }));
      return;
    }
    setState((s) => ({ ...s, busy: true }));
    const timer = setTimeout(() => {
      pineCompile(script)
        .then((raw) => {
          if (round.current !== mine) return;
          const info = readCompile(raw);
          setState((s) => ({ info, last: info?.ok ? info : s.last, refused: info ? null : t("botsPine.compileFailed"), busy: false }));
        })
        .catch((err) => {
          if (round.current !== mine) return;
          setState((s) => ({ ...s, refused: errorText(err, t("botsPine.compileFailed")), busy: false }));
        });
    }, COMPILE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [script]);
  useEffect(
    () => () => {
      round.current += 1;
    },
    [],
  );
  return state;
}
