import { PineBotPage } from "../../features/pine/PineBotPage";

export default PineBotPage;
