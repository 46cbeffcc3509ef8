// The header's slots that a page fills through PageFrame.
import { createContext, useContext } from "react";

export interface FrameSlots {
  heading: HTMLElement | null;
  actions: HTMLElement | null;
}

export const FrameSlotsContext = createContext<FrameSlots>({ heading: null, actions: null });
export const useFrameSlots = () => useContext(FrameSlotsContext);
