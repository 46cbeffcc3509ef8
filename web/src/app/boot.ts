import { earlySettled, startEarly } from "../bridge/early";
import { appInfo } from "../data/app/api";
import { membershipRestore } from "../data/membership/api";
import { RESTORE_CALL } from "../data/membership/store";
import { vaultStatus } from "../data/vault/api";
import { STATUS_CALL } from "../data/vault/store";
import { initCatalogue, reapplyLanguage } from "../i18n";
import { setTestnetWording } from "../i18n/testnet";
import { applyMotionLevel } from "../ui/motion";

// The UI mounts after this long even when app_info or the first screen's
// answers have not come yet; a late app_info still switches the wording on.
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

/** Start-up up to the mount: catalogue and language, motion level, testnet identity, first answers. */
export async function boot(): Promise<void> {
  // Asked now, the first screen's answers come while the catalogue loads;
  // the mount waits for them, so the window draws that screen at once
  // instead of "Loading…" first.
  startEarly(RESTORE_CALL, membershipRestore);
  startEarly(STATUS_CALL, vaultStatus);
  await initCatalogue();
  applyMotionLevel();
  const answered = Promise.all([checkTestnet(), earlySettled(RESTORE_CALL), earlySettled(STATUS_CALL)]);
  await Promise.race([answered, new Promise((resolve) => setTimeout(resolve, APP_INFO_WAIT_MS))]);
}
