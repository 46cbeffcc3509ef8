export { PresetsPage } from "../../features/presets/PresetsPage";
export { PresetDetailPage } from "../../features/presets/PresetDetailPage";
