import { useTranslation } from "react-i18next";
import { PlaceholderPage } from "../../ui/PageFrame";

export function PresetsPage() {
  const { t } = useTranslation();
  return <PlaceholderPage title={t("nav.presets")} />;
}

export function PresetDetailPage({ presetId }: { presetId: string }) {
  const { t } = useTranslation();
  return <PlaceholderPage title={t("page.presetDetail")} detail={presetId} />;
}
