// Exchange keys: the vault's keys and controls.
import { ExchangeKeysTab } from "../keys";

export function KeysTab() {
  return <ExchangeKeysTab />;
}
