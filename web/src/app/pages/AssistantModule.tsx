import { useTranslation } from "react-i18next";
import { PlaceholderPage } from "../../ui/PageFrame";

export default function AssistantPage() {
  const { t } = useTranslation();
  return <PlaceholderPage title={t("nav.assistant")} />;
}
