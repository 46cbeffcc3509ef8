// The page-side object the desktop shell injects at document start. Its
// presence is what tells the page it runs inside the application window.
export interface ShellMarker {
  invoke(name: string, args: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __VORLO_SHELL__?: ShellMarker;
  }
}

export function shellMarker(): ShellMarker | null {
  if (typeof window === "undefined") return null;
  const marker = window.__VORLO_SHELL__;
  return typeof marker === "object" && marker !== null ? marker : null;
}

export const NO_BROWSER_FALLBACK = "No browser fallback in this build. Run the desktop application.";
