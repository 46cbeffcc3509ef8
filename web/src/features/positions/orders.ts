// Open and conditional orders on the exchange as table rows: who owns each
// order and what it is for.
import { BOT_KINDS, type BotKind } from "../bots/types";
import type { OpenOrderView, OrderOwner } from "../../bridge/records.gen";

export type { OpenOrderView, OrderOwner };

export type Lookup = (key: string, values?: Record<string, unknown>) => string;

/** Conditional and plain orders may share an id, so the key tells them apart. */
export const orderKey = (o: Pick<OpenOrderView, "algo" | "id">) => `${o.algo ? "a" : "o"}${o.id}`;

export function sideText(t: Lookup, side: string): string {
  const s = (side ?? "").toLowerCase();
  return s === "buy" || s === "sell" ? t(`foreignFill.side.${s}`) : side;
}

export const typeText = (t: Lookup, o: Pick<OpenOrderView, "orderType" | "algo">) =>
  o.algo ? `${o.orderType} · ${t("positions.orders.conditional")}` : o.orderType;

const ROLES = new Set(["stop", "takeProfit", "oldStop"]);

export interface OwnerCell {
  /** A strategy bot's page, when the owner is one. */
  link: string | null;
  name: string;
  role: string | null;
}

/** The Bot column: the kind's label for a signal bot, a link for a strategy bot; null when no bot of this app owns it. */
export function ownerCell(t: Lookup, owner: OrderOwner | null): OwnerCell | null {
  if (!owner) return null;
  const role = ROLES.has(owner.role) ? t(`positions.orders.role.${owner.role}`) : owner.role || null;
  if (owner.signal) {
    const kind = BOT_KINDS.find((k) => k === owner.botId) as BotKind | undefined;
    return { link: null, name: kind ? t(`bots.kind.${kind}`) : owner.botName || owner.botId, role };
  }
  return { link: `/bots/${encodeURIComponent(owner.botId)}`, name: owner.botName || owner.botId, role };
}
