import { useTranslation } from "react-i18next";
import { Logo } from "../ui/Logo";
import { TrayDialogs } from "../features/app/TrayDialogs";

export function LoadingScreen() {
  const { t } = useTranslation();
  return (
    <div className="oe-stage__loading" role="status">
      <Logo size={32} />
      <span className="oe-stage__loadingtext">{t("workspace.loading")}</span>
    </div>
  );
}

export function App() {
  return (
    <div className="oe-stage">
      <div className="oe-stage__backdrop" aria-hidden="true" />
      <main className="oe-stage__main">
        <LoadingScreen />
      </main>
      <TrayDialogs />
    </div>
  );
}
