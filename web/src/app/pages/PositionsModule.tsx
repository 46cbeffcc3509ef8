// The positions page with its New trade panel: the manual trade's form in the
// left pane and its preview above the tables.
import { PositionsPage } from "../../features/positions/PositionsPage";
import { readPositionsQuery } from "../../features/positions/rows";
import { NewTradeForm } from "../../features/trade/NewTradeForm";
import { NewTradePreview } from "../../features/trade/NewTradePreview";
import { useManualTrade } from "../../features/trade/useManualTrade";
import { useDeskContext } from "../../data/workspace/context";
import { useRoute } from "../../router/hooks";

export function PositionsWithTrade() {
  const { route } = useRoute();
  const { desk } = useDeskContext();
  const open = readPositionsQuery(route.query).newTrade;
  const trade = useManualTrade(desk.status, open, desk.refresh);
  return (
    <PositionsPage
      newTrade={{
        form: <NewTradeForm trade={trade} status={desk.status} />,
        preview: (onClose) => <NewTradePreview trade={trade} status={desk.status} onClose={onClose} />,
      }}
    />
  );
}

export default PositionsWithTrade;
