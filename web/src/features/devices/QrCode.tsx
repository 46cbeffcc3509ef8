import { useMemo } from "react";
import { darkRuns, qrModules } from "./qr";

/** A QR code drawn as a vector image with a one-module white border; nothing when the text does not fit. */
export function QrCode({ text, label }: { text: string; label: string }) {
  const modules = useMemo(() => qrModules(text), [text]);
  if (!modules) return null;
  const side = modules.length + 2;
  return (
    <svg className="oe-qr" viewBox={`0 0 ${side} ${side}`} role="img" aria-label={label} shapeRendering="crispEdges">
      <rect width={side} height={side} fill="#fff" />
      {darkRuns(modules).map((r) => (
        <rect key={`${r.row}-${r.col}`} x={r.col + 1} y={r.row + 1} width={r.len} height={1} fill="#000" />
      ))}
    </svg>
  );
}
