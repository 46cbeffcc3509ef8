import { useEffect, useRef, useState } from "react";
import { formatSignedUsdt } from "../lib/format";
import { tweenNumber } from "./motion";

/** A signed USDT amount that tweens to each new value. */
export function TweenedUsdt({ value }: { value: number }) {
  const [shown, setShown] = useState(value);
  const last = useRef(value);
  useEffect(() => {
    const from = last.current;
    last.current = value;
    return tweenNumber(from, value, setShown);
  }, [value]);
  return <>{formatSignedUsdt(shown)}</>;
}
