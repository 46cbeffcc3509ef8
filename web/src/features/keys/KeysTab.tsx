// The Exchange keys tab of Settings: the key manager and connection tests on
// the left, the vault's own controls on the right, the reset below both.
import { KeyManager } from "./KeyManager";
import { ActivityPanel, ChangePasswordPanel, ConnectionsPanel, DangerZone, RequirementsPanel, VaultPanel } from "./VaultPanels";

export function ExchangeKeysTab() {
  return (
    <div className="oe-keystab">
      <div className="oe-keystab__cols">
        <div className="oe-keystab__col">
          <KeyManager />
          <ConnectionsPanel />
        </div>
        <div className="oe-keystab__col">
          <RequirementsPanel />
          <VaultPanel />
          <ChangePasswordPanel />
          <ActivityPanel />
        </div>
      </div>
      <DangerZone />
    </div>
  );
}
