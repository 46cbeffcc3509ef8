// Global keyboard shortcuts. Nothing fires while a dialog or the alerts
// drawer is open. The modifier is Cmd alone on macOS, Ctrl elsewhere.
import { JUMP_LIST } from "./navigation";

export type ShortcutAction =
  | { kind: "go"; path: string }
  | { kind: "toggleSidebar" }
  | { kind: "back" }
  | { kind: "forward" }
  | { kind: "swallow" }
  | { kind: "search" }
  | { kind: "closeDrawer" };

export interface KeyLike {
  key: string;
  code?: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export function shortcutFor(e: KeyLike, mac: boolean, inField: boolean): ShortcutAction | null {
  const mod = mac ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
  if (mod && !e.altKey && !e.shiftKey && /^[1-9]$/.test(e.key)) return { kind: "go", path: JUMP_LIST[Number(e.key) - 1] };
  if (mod && !e.altKey && !e.shiftKey && e.key === ",") return { kind: "go", path: "/settings" };
  if (mod && !e.altKey && !e.shiftKey && (e.key === "b" || e.key === "B")) return { kind: "toggleSidebar" };
  if (mac) {
    if (mod && !e.altKey && !e.shiftKey && !inField) {
      if (e.key === "[" || e.key === "{" || e.code === "BracketLeft") return { kind: "back" };
      if (e.key === "]" || e.key === "}" || e.code === "BracketRight") return { kind: "forward" };
    }
  } else if (e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey && (e.key === "ArrowLeft" || e.key === "ArrowRight")) {
    if (inField) return { kind: "swallow" };
    return { kind: e.key === "ArrowLeft" ? "back" : "forward" };
  }
  const bare = !e.metaKey && !e.ctrlKey && !e.altKey;
  if (bare && !inField && (e.key === "n" || e.key === "N") && !e.shiftKey) return { kind: "go", path: "/bots/new" };
  if (bare && !inField && e.key === "/") return { kind: "search" };
  if (e.key === "Escape") return { kind: "closeDrawer" };
  return null;
}

export function isField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== "string") return false;
  return el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT" || el.isContentEditable;
}

/** A dialog or the open alerts drawer is on screen. */
export function overlayOpen(doc: Document = document): boolean {
  return !!doc.querySelector('[role="dialog"], [role="alertdialog"], .oe-drawer[data-open="true"]');
}
