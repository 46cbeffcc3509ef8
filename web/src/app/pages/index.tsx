// The page for each route. Every page is a module fetched on first use, so the
// start needs only the shell and the screens before the workspace; a module
// that fails to load offers "Try again" instead of a blank page.
import { Component, lazy, Suspense, useEffect, useState, type ComponentType, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { navigate } from "../../router/router";
import type { Route } from "../../router/routes";
import { Button } from "../../ui/Button";
import { EmptyState } from "../../ui/controls/basic";
import { PageFrame } from "../../ui/PageFrame";

type Loader<P> = () => Promise<{ default: ComponentType<P> }>;

/** A lazily loaded page that can be asked to load again after a failure. */
function retryable<P extends object>(load: Loader<P>) {
  let current = lazy(load);
  return {
    get: () => current,
    reset: () => {
      current = lazy(load);
    },
  };
}

const pick =
  <M, P>(load: () => Promise<M>, name: keyof M): Loader<P> =>
  () =>
    load().then((m) => ({ default: m[name] as unknown as ComponentType<P> }));

export const MODULES = {
  dashboard: retryable(pick(() => import("./DashboardPage"), "DashboardPage")),
  bots: retryable(pick(() => import("./BotsPage"), "BotsPage")),
  botNew: retryable(pick(() => import("./BotNewPage"), "BotNewPage")),
  tvBot: retryable(pick(() => import("./TvBotPage"), "TvBotPage")),
  botDetail: retryable<{ botId: string }>(() => import("./BotDetailModule")),
  strategyNew: retryable<{ kind: "dca" | "grid" }>(() => import("./StrategyNewModule")),
  strategyList: retryable<{ kind: "dca" | "grid" }>(pick(() => import("./StrategyNewModule"), "StrategyListPage")),
  presets: retryable(pick(() => import("./PresetsModule"), "PresetsPage")),
  presetDetail: retryable<{ presetId: string }>(pick(() => import("./PresetsModule"), "PresetDetailPage")),
  beforeYouTrade: retryable(() => import("./BeforeYouTradeModule")),
  assistant: retryable(() => import("./AssistantModule")),
  guide: retryable(pick(() => import("./DocsModule"), "GuidePage")),
  faq: retryable(pick(() => import("./DocsModule"), "FaqPage")),
  backtest: retryable(pick(() => import("./BacktestModule"), "BacktestPage")),
  backtestReport: retryable<{ runId: string }>(pick(() => import("./BacktestModule"), "BacktestReportPage")),
  positions: retryable(pick(() => import("./PositionsModule"), "PositionsWithTrade")),
  settings: retryable(() => import("./SettingsModule")),
  account: retryable(() => import("./AccountModule")),
  pineBot: retryable(() => import("./PineBotModule")),
  history: retryable(() => import("./HistoryModule")),
  risk: retryable(() => import("./RiskModule")),
};

export function PageLoading() {
  const { t } = useTranslation();
  return (
    <div className="oe-pageloading" role="status">
      {t("workspace.loading")}
    </div>
  );
}

function LoadFailed({ onRetry }: { onRetry: () => void }) {
  const { t } = useTranslation();
  return (
    <EmptyState
      tone="error"
      title={t("page.loadFailed")}
      actions={
        <Button size="sm" onClick={onRetry}>
          {t("common.tryAgain")}
        </Button>
      }
    />
  );
}

class ModuleBoundary extends Component<{ onRetry: () => void; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch() {
    // Shown as the error state below.
  }
  render() {
    if (this.state.failed)
      return (
        <LoadFailed
          onRetry={() => {
            this.props.onRetry();
            this.setState({ failed: false });
          }}
        />
      );
    return this.props.children;
  }
}

function Lazy<P extends object>({ module, props }: { module: ReturnType<typeof retryable<P>>; props: P }) {
  const [, setRound] = useState(0);
  const Page = module.get();
  return (
    <ModuleBoundary
      onRetry={() => {
        module.reset();
        setRound((n) => n + 1);
      }}
    >
      <Suspense fallback={<PageLoading />}>
        <Page {...props} />
      </Suspense>
    </ModuleBoundary>
  );
}

export function NotFoundPage({ path }: { path: string }) {
  const { t } = useTranslation();
  return (
    <PageFrame title={t("page.notFound")} single>
      <EmptyState
        title={t("page.notFound")}
        detail={path === "/not-found" ? undefined : path}
        actions={
          <Button size="sm" onClick={() => navigate("/dashboard")}>
            {t("nav.dashboard")}
          </Button>
        }
      />
    </PageFrame>
  );
}

/** "/accounts" renders nothing and replaces itself with the keys tab of Settings. */
function AccountsRedirect() {
  useEffect(() => {
    navigate("/settings?tab=keys", true);
  }, []);
  return null;
}

export function pageFor(route: Route): ReactNode {
  const p = route.params;
  switch (route.id) {
    case "dashboard":
      return <Lazy module={MODULES.dashboard} props={{}} />;
    case "bots":
      return <Lazy module={MODULES.bots} props={{}} />;
    case "botNew":
      return <Lazy module={MODULES.botNew} props={{}} />;
    case "tvBot":
      return <Lazy module={MODULES.tvBot} props={{}} />;
    case "pineBot":
      return <Lazy module={MODULES.pineBot} props={{}} />;
    case "dcaNew":
      return <Lazy module={MODULES.strategyNew} props={{ kind: "dca" as const }} />;
    case "gridNew":
      return <Lazy module={MODULES.strategyNew} props={{ kind: "grid" as const }} />;
    case "dcaBots":
      return <Lazy module={MODULES.strategyList} props={{ kind: "dca" as const }} />;
    case "gridBots":
      return <Lazy module={MODULES.strategyList} props={{ kind: "grid" as const }} />;
    case "botDetail":
      return <Lazy module={MODULES.botDetail} props={{ botId: p.botId }} />;
    case "presets":
      return <Lazy module={MODULES.presets} props={{}} />;
    case "presetDetail":
      return <Lazy module={MODULES.presetDetail} props={{ presetId: p.presetId }} />;
    case "beforeYouTrade":
      return <Lazy module={MODULES.beforeYouTrade} props={{}} />;
    case "assistant":
      return <Lazy module={MODULES.assistant} props={{}} />;
    case "guide":
      return <Lazy module={MODULES.guide} props={{}} />;
    case "faq":
      return <Lazy module={MODULES.faq} props={{}} />;
    case "backtest":
      return <Lazy module={MODULES.backtest} props={{}} />;
    case "backtestReport":
      return <Lazy module={MODULES.backtestReport} props={{ runId: p.runId }} />;
    case "positions":
      return <Lazy module={MODULES.positions} props={{}} />;
    case "settings":
      return <Lazy module={MODULES.settings} props={{}} />;
    case "account":
      return <Lazy module={MODULES.account} props={{}} />;
    case "history":
      return <Lazy module={MODULES.history} props={{}} />;
    case "risk":
      return <Lazy module={MODULES.risk} props={{}} />;
    case "accounts":
      return <AccountsRedirect />;
    case "notFound":
      return <NotFoundPage path={route.path} />;
    default:
      return <NotFoundPage path={route.path} />;
  }
}
