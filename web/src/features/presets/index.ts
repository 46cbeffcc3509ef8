// What other pages take from here.
export { PresetFormHeader } from "./PresetFormHeader";
export { keepsPreset, matchesPreset, presetNameOf, presetToConfig, type PresetView } from "./logic";
export { freeRoom, usePresetsLive } from "./usePresets";
