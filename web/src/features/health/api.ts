import * as gen from "../../bridge/commands.gen";

export const getHealthSnapshot = <T = unknown>() => gen.getHealthSnapshot<T>();
export const cockpitExchange = <T = unknown>(exchangeId: string) => gen.cockpitExchange<T>({ exchangeId });
export const cockpitServer = <T = unknown>() => gen.cockpitServer<T>();
