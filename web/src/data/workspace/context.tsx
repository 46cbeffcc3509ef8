// The workspace context: one set of stores for every page, created when the
// workspace opens and stopped with it.
import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { appVersion, getEndpoints, type Endpoints } from "../app/api";
import { useSignalBotsStore, type SignalBotsStore } from "../bots/store";
import { ACCOUNT_ORDER, type ExchangeInfo, type ForeignFillView } from "../exchange/types";
import { useExchangeCatalogStore, useForeignFill, useForeignFillPolling, type ExchangeCatalog } from "../exchange/store";
import { useHealthSnapshotStore } from "../health/store";
import type { HealthSnapshot } from "../health/types";
import type { MembershipStore } from "../membership/store";
import { useRiskSettingsStore, type RiskSettingsStore } from "../risk/store";
import { useRiskViewStore, type RiskViewStore } from "../riskview/store";
import { useLiveViewsStore, useStrategyStore, type StrategyStore } from "../strategy/store";
import type { LiveView } from "../strategy/types";
import { usePnlStore, type PnlStore } from "../trades/store";
import type { VaultStore } from "../vault/store";
import { useAlive } from "../../lib/poll";
import { useVaultKeepAlive } from "./keepalive";

export interface DeskContextValue {
  membership: MembershipStore;
  vault: VaultStore;
  risk: RiskSettingsStore;
  desk: SignalBotsStore;
  pnl: PnlStore;
  strategy: StrategyStore;
  liveViews: LiveView[] | null;
  refreshLiveViews: () => Promise<void>;
  setLiveViews: (list: LiveView[]) => void;
  riskView: RiskViewStore;
  catalog: ExchangeCatalog;
  health: HealthSnapshot | null;
  endpoints: Endpoints | null;
  version: string | null;
  keyedExchanges: ExchangeInfo[] | null;
  accountExchanges: string[];
  accountExchange: string | null;
  foreignFill: ForeignFillView | null;
}

const DeskContext = createContext<DeskContextValue | null>(null);

/** Venue ids with a stored key, in the fixed account order. */
export function accountExchangesOf(keyed: readonly { exchangeId: string }[]): string[] {
  const ids = new Set(keyed.map((k) => k.exchangeId));
  return ACCOUNT_ORDER.filter((id) => ids.has(id));
}

export function DeskProvider({
  membership,
  vault,
  children,
}: {
  membership: MembershipStore;
  vault: VaultStore;
  children: ReactNode;
}) {
  const desk = useSignalBotsStore();
  const pnl = usePnlStore(desk.loaded, desk.status.liveTradingEnabled);
  const strategy = useStrategyStore();
  const live = useLiveViewsStore();
  const risk = useRiskSettingsStore();
  const riskView = useRiskViewStore();
  const catalog = useExchangeCatalogStore();
  const health = useHealthSnapshotStore();
  useForeignFillPolling();
  const { status: foreignFill } = useForeignFill();
  useVaultKeepAlive();

  const [endpoints, setEndpoints] = useState<Endpoints | null>(null);
  const [version, setVersion] = useState<string | null>(null);
  const alive = useAlive();
  useEffect(() => {
    getEndpoints()
      .then((e) => alive() && setEndpoints(e))
      .catch(() => {});
    appVersion()
      .then((v) => alive() && setVersion(typeof v === "string" ? v : null))
      .catch(() => {});
  }, [alive]);

  const accountExchanges = useMemo(() => accountExchangesOf(vault.credentials), [vault.credentials]);
  const keyedExchanges = useMemo(() => {
    if (!catalog.exchanges) return null;
    const ids = new Set(vault.credentials.map((c) => c.exchangeId));
    return catalog.exchanges.filter((e) => ids.has(e.id));
  }, [catalog.exchanges, vault.credentials]);

  const value = useMemo<DeskContextValue>(
    () => ({
      membership,
      vault,
      risk,
      desk,
      pnl,
      strategy,
      liveViews: live.views,
      refreshLiveViews: live.refresh,
      setLiveViews: live.setViews,
      riskView,
      catalog,
      health,
      endpoints,
      version,
      keyedExchanges,
      accountExchanges,
      accountExchange: accountExchanges[0] ?? null,
      foreignFill,
    }),
    [membership, vault, risk, desk, pnl, strategy, live, riskView, catalog, health, endpoints, version, keyedExchanges, accountExchanges, foreignFill],
  );
  return <DeskContext.Provider value={value}>{children}</DeskContext.Provider>;
}

export function useDeskContext(): DeskContextValue {
  const v = useContext(DeskContext);
  if (!v) throw new Error("useDeskContext outside DeskProvider");
  return v;
}

/** The context when inside the workspace, else null (for pieces shown on both sides). */
export function useOptionalDeskContext(): DeskContextValue | null {
  return useContext(DeskContext);
}
