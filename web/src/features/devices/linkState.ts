// The desk link's state while the settings page is shown: asked at once and
// every 15 s; a failed answer leaves the last known state.
import { useState } from "react";
import * as gen from "../../bridge/commands.gen";
import { usePoll } from "../../lib/poll";
import type { StatusName } from "../../lib/status";
import type { LinkStateView } from "../../bridge/records.gen";

export type { LinkStateView } from "../../bridge/records.gen";
export type LinkStateName = LinkStateView["state"];

export const LINK_STATE_NAMES: readonly string[] = ["unpaired", "connecting", "connected", "retrying", "stopped"];
export const LINK_EVERY_MS = 15_000;

export function useLinkState(): LinkStateView | null {
  const [state, setState] = useState<LinkStateView | null>(null);
  usePoll(
    async (alive) => {
      const v = await gen.linkState();
      if (alive() && v && typeof v === "object" && LINK_STATE_NAMES.includes(v.state)) setState(v);
    },
    LINK_EVERY_MS,
    "after",
  );
  return state;
}

export const linkStateKey = (v: LinkStateView) => `link.state.${v.state}`;

/** The pill of a link state, shared by the devices tab and the risk page's remote control. */
export const LINK_PILL: Record<LinkStateName, StatusName> = {
  unpaired: "idle",
  connecting: "connecting",
  connected: "connected",
  retrying: "retrying",
  stopped: "disconnected",
};
