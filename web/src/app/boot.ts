import { appInfo } from "../features/app/api";
import { initCatalogue, reapplyLanguage } from "../i18n";
import { setTestnetWording } from "../i18n/testnet";
import { applyMotionLevel } from "../ui/motion";

// The UI mounts after this long even when app_info has not answered yet; a late
// answer still switches the wording on.
const APP_INFO_WAIT_MS = 3000;

async function checkTestnet(): Promise<void> {
  try {
    const info = await appInfo();
    if (typeof info?.identifier === "string" && info.identifier.endsWith(".testnet")) {
      setTestnetWording();
      await reapplyLanguage();
    }
  } catch {
    // No identity known: the wording stays as it is.
  }
}

/** Start-up up to the mount: catalogue and language, motion level, testnet identity. */
export async function boot(): Promise<void> {
  await initCatalogue();
  applyMotionLevel();
  await Promise.race([checkTestnet(), new Promise((resolve) => setTimeout(resolve, APP_INFO_WAIT_MS))]);
}
