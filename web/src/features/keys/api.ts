import * as gen from "../../bridge/commands.gen";

export { cockpitExchange, cockpitServer } from "../health/api";

export interface RevealedCredential {
  apiKey: string;
  apiSecret: string;
  passphrase?: string | null;
  keyType: "hmac" | "ed25519";
}

export const vaultReveal = (exchangeId: string, label: string, password: string) =>
  gen.vaultRevealCredential<RevealedCredential>({ exchangeId, label, password });
export const ed25519Pending = () => gen.vaultEd25519Pending<string | null>();
export const ed25519Generate = () => gen.vaultEd25519Generate<string>();
export const vaultActivity = <T = unknown>() => gen.vaultActivity<T[]>();
