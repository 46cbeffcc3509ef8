import { useState } from "react";
import { motionState } from "./motion";

export type LogoAnimation = "static" | "signature" | "running";

// "signature" plays on the first logo that asks for it in the life of the page.
let signaturePlayed = false;

export function Logo({ size = 20, animate = "static", label }: { size?: number; animate?: LogoAnimation; label?: string }) {
  const [mode] = useState<LogoAnimation>(() => {
    if (animate !== "signature") return animate;
    if (signaturePlayed || !motionState().animate) return "static";
    signaturePlayed = true;
    return "signature";
  });
  return (
    <svg
      className="oe-logo"
      data-animate={mode}
      width={size}
      height={size}
      viewBox="0 0 32 32"
      role={label ? "img" : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : true}
    >
      <circle className="oe-logo__ring" cx="16" cy="16" r="12" fill="none" strokeWidth="3" pathLength={100} />
      <circle className="oe-logo__dot" cx="16" cy="16" r="4" />
      {mode === "signature"
        ? [0, 1, 2, 3, 4].map((i) => (
            <circle
              key={i}
              className="oe-logo__spark"
              cx={16 + 12 * Math.cos((i * 2 * Math.PI) / 5 - Math.PI / 2)}
              cy={16 + 12 * Math.sin((i * 2 * Math.PI) / 5 - Math.PI / 2)}
              r="1.4"
              style={{ animationDelay: `${0.54 + i * 0.11}s` }}
            />
          ))
        : null}
    </svg>
  );
}
