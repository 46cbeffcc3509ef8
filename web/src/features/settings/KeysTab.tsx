// Exchange keys: the vault's keys and controls.
import { ExchangeKeysTab } from "../keys/KeysTab";

export function KeysTab() {
  return <ExchangeKeysTab />;
}
