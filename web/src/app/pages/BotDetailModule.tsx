import { BotDetailPage } from "../../features/botdetail/BotDetailPage";

export default BotDetailPage;
