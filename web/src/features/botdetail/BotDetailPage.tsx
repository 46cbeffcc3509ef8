// "/bots/:botId": a strategy bot, a retired signal kind, or "Bot not found".
import { BotNotFound } from "./BotNotFound";
import { botPageTarget } from "./route";
import { SignalBotPage } from "./SignalBotPage";
import { StrategyBotPage } from "./StrategyBotPage";

export function BotDetailPage({ botId }: { botId: string }) {
  const target = botPageTarget(botId);
  if (target.page === "strategy") return <StrategyBotPage botId={target.id} />;
  if (target.page === "signal") return <SignalBotPage kind={target.kind} botId={botId} />;
  return <BotNotFound botId={botId} />;
}
