import { alertSignature, type Alert } from "./build";

/** Unread: shown alerts whose signature has not been seen since the workspace opened. */
export function unreadAlerts(shown: readonly Alert[], seen: ReadonlySet<string>): Alert[] {
  return shown.filter((a) => !seen.has(alertSignature(a)));
}

/** Opening the drawer: the unread keys become "fresh", then every current signature counts as seen. */
export function openDrawer(shown: readonly Alert[], seen: ReadonlySet<string>): { fresh: Set<string>; seen: Set<string> } {
  const fresh = new Set(unreadAlerts(shown, seen).map((a) => a.key));
  const next = new Set(seen);
  for (const a of shown) next.add(alertSignature(a));
  return { fresh, seen: next };
}
