import { shellCommand } from "../bridge/bridge";

export const cockpitExchange = <T = unknown>(exchangeId: string) => shellCommand<T>("cockpit_exchange", { exchangeId });
export const cockpitServer = <T = unknown>() => shellCommand<T>("cockpit_server");
