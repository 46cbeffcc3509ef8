// What other pages take from here.
export { UpdatesPanel } from "./UpdateViews";
export { type UpdateState, updateStateText, useUpdateStore } from "./store";
