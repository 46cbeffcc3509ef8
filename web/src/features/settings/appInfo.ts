// The settings pages read the application information from the data layer.
export { loadAppInfo, resetAppInfo, useAppInfo } from "../../data/app/info";
