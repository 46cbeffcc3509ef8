import { useTranslation } from "react-i18next";
import { PlaceholderPage } from "../../ui/PageFrame";

export function BacktestPage() {
  const { t } = useTranslation();
  return <PlaceholderPage title={t("nav.backtest")} />;
}

export function BacktestReportPage({ runId }: { runId: string }) {
  const { t } = useTranslation();
  return <PlaceholderPage title={t("page.backtestReport")} detail={runId} />;
}
