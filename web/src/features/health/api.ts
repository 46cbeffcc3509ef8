import * as gen from "../../bridge/commands.gen";

export const getHealthSnapshot = () => gen.getHealthSnapshot();
export const cockpitExchange = (exchangeId: string) => gen.cockpitExchange({ exchangeId });
export const cockpitServer = () => gen.cockpitServer();
