import { useEvent } from "../bridge/useEvent";
import { TrayDialogs } from "../features/app/TrayDialogs";
import { noteAutoLock } from "../features/alerts/autolock";
import { SignInScreen } from "../features/membership/SignInScreen";
import { useMembershipStore } from "../data/membership/store";
import { useVaultStore } from "../data/vault/store";
import { VaultScreen } from "../features/vault/VaultScreen";
import { DeskProvider } from "../data/workspace/context";
import { useMotion } from "../ui/motion";
import { ThemeProvider } from "../ui/theme";
import { AppShell } from "./AppShell";
import { LoadingScreen, Stage } from "./Stage";

export type Screen = "loading" | "signIn" | "vaultCreate" | "vaultUnlock" | "workspace";

/** Which screen the window shows, in order of precedence. */
export function screenFor(m: { initializing: boolean; authenticated: boolean }, v: { initializing: boolean; state: string }): Screen {
  if (m.initializing || v.initializing) return "loading";
  if (!m.authenticated) return "signIn";
  if (v.state === "absent") return "vaultCreate";
  if (v.state !== "unlocked") return "vaultUnlock";
  return "workspace";
}

function Screens() {
  const membership = useMembershipStore();
  const vault = useVaultStore();
  useEvent("vault:auto-locked", () => noteAutoLock());
  const screen = screenFor(
    { initializing: membership.initializing, authenticated: membership.view.authenticated },
    { initializing: vault.initializing, state: vault.status.state },
  );
  if (screen === "workspace")
    return (
      <DeskProvider membership={membership} vault={vault}>
        <AppShell />
      </DeskProvider>
    );
  return (
    <Stage membership={membership} vault={vault}>
      {screen === "loading" ? <LoadingScreen /> : null}
      {screen === "signIn" ? <SignInScreen membership={membership} /> : null}
      {screen === "vaultCreate" ? <VaultScreen vault={vault} mode="create" /> : null}
      {screen === "vaultUnlock" ? <VaultScreen vault={vault} mode="unlock" /> : null}
    </Stage>
  );
}

export function App() {
  const motion = useMotion();
  return (
    <ThemeProvider>
      <div className="oe-root" data-motion-level={motion.level}>
        <Screens />
        <TrayDialogs />
      </div>
    </ThemeProvider>
  );
}
