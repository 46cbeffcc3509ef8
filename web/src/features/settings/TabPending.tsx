// A settings section that this version does not have yet.
import { useTranslation } from "react-i18next";
import { EmptyState } from "../../ui/controls/basic";

export function TabPending() {
  const { t } = useTranslation();
  return <EmptyState title={t("settings.tabPending")} />;
}
