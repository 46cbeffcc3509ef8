// Copy buttons: the text goes to the clipboard, then the button says whether it did.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../ui/Button";

/** Writes text to the clipboard; the older selection copy where the clipboard API is missing or refuses. */
export async function copyText(text: string): Promise<boolean> {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // Fall through to the selection copy.
  }
  try {
    const area = document.createElement("textarea");
    area.value = text;
    area.setAttribute("readonly", "");
    area.style.position = "fixed";
    area.style.opacity = "0";
    document.body.appendChild(area);
    area.select();
    const ok = document.execCommand("copy");
    area.remove();
    return ok;
  } catch {
    return false;
  }
}

export function CopyButton({ text, label }: { text: string; label?: string }) {
  const { t } = useTranslation();
  const [state, setState] = useState<"idle" | "copied" | "failed">("idle");
  // A new text starts with a plain "Copy" again.
  useEffect(() => setState("idle"), [text]);
  return (
    <Button size="sm" variant="secondary" aria-label={label} onClick={() => void copyText(text).then((ok) => setState(ok ? "copied" : "failed"))}>
      {t(state === "copied" ? "settings.tv.copied" : state === "failed" ? "settings.tv.copyFailed" : "settings.tv.copy")}
    </Button>
  );
}

export function CodeBox({ text, copyLabel }: { text: string; copyLabel?: string }) {
  return (
    <div className="oe-codebox">
      <code className="oe-codebox__text">{text}</code>
      <CopyButton text={text} label={copyLabel} />
    </div>
  );
}
