import { useTranslation } from "react-i18next";
import { PlaceholderPage } from "../../ui/PageFrame";

export default function BeforeYouTradePage() {
  const { t } = useTranslation();
  return <PlaceholderPage title={t("nav.beforeYouTrade")} />;
}
