import { useTranslation } from "react-i18next";
import { PlaceholderPage } from "../../ui/PageFrame";

export function GuidePage() {
  const { t } = useTranslation();
  return <PlaceholderPage title={t("nav.guide")} />;
}

export function FaqPage() {
  const { t } = useTranslation();
  return <PlaceholderPage title={t("nav.faq")} />;
}
