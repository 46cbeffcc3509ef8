import * as gen from "../../bridge/commands.gen";

export { cockpitExchange, cockpitServer } from "../health/api";

export type { RevealedCredential } from "../../bridge/records.gen";

export const vaultReveal = (exchangeId: string, label: string, password: string) =>
  gen.vaultRevealCredential({ exchangeId, label, password });
export const ed25519Pending = () => gen.vaultEd25519Pending();
export const ed25519Generate = () => gen.vaultEd25519Generate();
export const vaultActivity = () => gen.vaultActivity();
