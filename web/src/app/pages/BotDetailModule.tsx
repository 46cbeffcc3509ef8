import { useTranslation } from "react-i18next";
import { PlaceholderPage } from "../../ui/PageFrame";

export default function BotDetailPage({ botId }: { botId: string }) {
  const { t } = useTranslation();
  return <PlaceholderPage title={t("page.botDetail")} detail={botId} />;
}
