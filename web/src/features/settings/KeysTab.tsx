// Exchange keys: the vault's keys and controls.
import { TabPending } from "./TabPending";

export function KeysTab() {
  return <TabPending />;
}
