import { useTranslation } from "react-i18next";
import { navigate } from "../../router/router";
import { Button } from "../../ui/Button";
import { EmptyState } from "../../ui/controls/basic";
import { PageFrame } from "../../ui/PageFrame";

export function BotNotFound({ botId }: { botId: string }) {
  const { t } = useTranslation();
  return (
    <PageFrame title={t("botDetail.notFound")} crumbs={[{ label: t("nav.groups.bots") }, { label: t("nav.allBots"), to: "/bots" }]} single>
      <EmptyState
        title={t("botDetail.notFound")}
        detail={botId}
        actions={
          <Button size="sm" onClick={() => navigate("/bots")}>
            {t("nav.allBots")}
          </Button>
        }
      />
    </PageFrame>
  );
}
