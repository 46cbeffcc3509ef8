// The error vocabulary: every code the back end may refuse with has a text, and
// real refusal strings (details included) reach the user as sentences, not codes.
import { beforeAll, describe, expect, it } from "vitest";
import { riskviewErrorText, skipReasonText, translateErrorCode } from "../src/bridge/errors";
import { refusalText } from "../src/data/bots/refusal";
import { tradeRefusalText } from "../src/features/trade/refusal";
import { changeLanguage, hasKey, i18n, initCatalogue } from "../src/i18n";

// The codes of the errors namespace, in catalogue order.
const ERROR_CODES = [
  "noAccessToken", "streamClosed", "appDataDirUnavailable", "vaultPasswordTooShort", "vaultKdfInvalid",
  "vaultKeyDerivationFailed", "vaultEncryptFailed", "vaultWrongPassword", "vaultHeaderOutOfRange",
  "vaultFileCorrupt", "vaultExists", "vaultFileUnreadable", "vaultDeleteFailed", "vaultLocked", "credentialExists",
  "credentialExchangeTaken", "credentialNotFound", "vaultSerializeFailed", "vaultWriteFailed", "keychainWriteFailed",
  "keychainSaltMissing", "keychainReadFailed", "keyNoFutures", "keyRejected", "keyRsaUnsupported",
  "quorvaneUnreachable", "unexpectedResponse", "serverRejected", "requestFailed", "twoFactorUnsupported",
  "sessionExpired", "refreshFailed", "accountLookupFailed", "botDailyLossTripped", "botNotConfigured",
  "botMaxPositionsRange", "exchangeUnknown", "exchangeNoFutures", "botSaveFirst", "liveBuildDisabled",
  "liveFuturesBinanceOnly", "liveConfirmRequired", "liveNeedsTradeKey", "botMaxPositionsMin", "botCapitalInvalid",
  "botLeverageMin", "botConfidenceRange", "botMaxLossInvalid", "botDirectionInvalid", "botRiskRange",
  "botTakeProfitRange", "botTakeProfitSymbol", "exchangeBinanceOnly", "noVaultedKey", "binanceKeyRejected",
  "binanceUnreachable", "binanceRefused", "binanceRateLimited", "binanceUnconfirmed", "probeClientUnavailable",
  "cockpitReachable", "cockpitUnreachable", "cockpitHostUnreachable", "cockpitNotSignedIn", "csvWriteFailed",
  "pairingExpired", "pairingUsed", "pairingInvalid", "linkSignInFirst", "linkUnauthorized", "linkDeskConflict",
  "linkVersionMismatch", "positionNotFound", "closeNotConfirmed", "fundingUnreachable", "fundingRefused",
  "fundingMalformed", "fundingUnavailable", "liquidityUnreachable", "liquidityRefused", "liquidityMalformed",
  "btcMacroUnreachable", "btcMacroRefused", "btcMacroMalformed", "storeDirFailed", "storeOpenFailed",
  "storePermissionsFailed", "storeMigrationFailed", "storeWriteFailed", "storeQueryFailed", "storeRowMalformed",
  "clientIdTooLong", "neutralDca", "gridStartOutsideBand", "keyWithdrawEnabled", "credentialLabelInvalid",
  "vaultPasswordUnchanged", "vaultIdleInvalid", "keyExchangeUnverified", "keyCheckUnavailable",
  "liveNeedsVerifiedKey", "updateCheckFailed", "updateInstallFailed", "updateNone", "updateConfirmRequired",
  "closeConfirmRequired", "resetConfirmRequired", "vaultBusyLive", "vaultResetBusyLive", "updateBlockedLive",
  "trendUnavailable", "liveVenueNotDryRun", "botHasLivePositions", "liveExchangeLocked", "closeAllPartial",
  "closeCleanupFailed", "botCapitalAboveCap", "vaultSaltMismatch", "updateOffTestnet", "telegramTokenFormat",
  "telegramTokenRejected", "telegramNetwork", "telegramTimeout", "telegramRateLimited", "telegramChatUnreachable",
  "telegramPollConflict", "telegramHttp", "telegramBadResponse", "telegramNotLinked", "telegramNoToken",
  "telegramKeychainFailed", "tgSignedOut", "tgNotLinked", "tgBlocked", "tgRateLimited", "tgUnavailable",
  "tgSendFailed", "tgBadText", "tgQueueDropped", "tgHttp", "tgBadResponse", "tgTimeout", "tgLinkExpired",
  "tgOpenFailed", "tgNotOfficial", "updateBackupFailed", "backupDirFailed", "backupDbFailed", "backupCopyFailed",
  "backupExists", "backupPathInvalid", "importTooLarge", "importUnreadable", "importNotSettings",
  "importNewerFormat", "importEntryUnreadable", "importDuplicateKind", "importPreview", "exportConfigUnreadable",
  "exportWriteFailed", "exportNameInvalid", "tvSignedOut", "tvRotateConflict", "tvBadResponse", "tvForbidden",
  "tvRateLimited", "tvTestRateLimited", "tvNoUrl", "tvHttp", "tvTimeout", "keyTransferEnabled", "keyTypeUnsupported",
  "ed25519NoPendingKey", "viewThresholdSameDirection", "viewThresholdSingleCoin", "viewThresholdStress",
  "liveArmRequired", "liveTermsChanged", "liveTermsRequired", "liveHasPaperPositions", "tradeBotIsPaper",
  "riskConfigUnreadable", "storeSchemaNewer", "tgSettingsUnreadable", "botNotLive", "tvBotNameInvalid",
  "tvBudgetInvalid", "tvMaxSizeInvalid", "tvOpensPerDayRange", "tvStaleRange", "tvPriceGuardRange",
  "tvSettingsMissing", "tvPassphraseTooLong", "tvPassphraseHashFailed", "tvOfflineAfterRange", "tvStreamRead",
  "tvStreamOversized", "tvBotRequired", "tvStreamIdle", "pineSettingsMissing", "pineBotNameInvalid",
  "pineScriptEmpty", "pineScriptTooLarge", "pineSymbolsMin", "pineSymbolsMax", "pineSymbolInvalid",
  "pineTriggerMapInvalid", "pineWarmupRange", "pineBudgetInvalid", "pineMaxSizeInvalid", "pineOpensPerDayRange",
  "pineStopRange", "pineTargetRange", "pineStopRequired", "pineTargetRequired", "pineStaleRange",
  "pinePriceGuardRange", "pineLiveStopRequired", "pineBotKind", "pineCompileFailed", "pineBarMissing", "pineStale",
  "pineBarsUnavailable", "pineBarsFailed", "pineRunTimeout", "pineRunAborted", "pineHalted", "pineRuntimeMissing",
  "pineRunning", "pineConflict", "pineAlreadyOpen", "pineNothingToClose", "pinePriceMoved", "pineDailyOpensFull",
  "pinePositionsFull", "pineBudgetFull", "pineSymbolHeldBy", "pineBelowSymbolMinimum", "pineInputNotFound",
  "pineInputLevelInvalid", "pineFlipCloseFailed", "pineFlipOpenRefused", "pineBotRequired", "pineOpened",
  "pineLateFillAdopted", "signalsRetired", "cockpitSignedIn", "cockpitAccountFailed", "cockpitAccountNetwork",
  "tvLiveNeedsPassphrase", "tvPassphraseClearLive", "pineClockUnknown", "pineClockOff", "pineBotStopped",
  "updateEntryInFlight", "deleteRunning", "deleteOpenPositions", "deleteEntryInFlight", "deleteExchangeOrders",
  "deleteCheckFailed", "vaultRevealLockout", "liveVaultLocked", "liveEntryAlreadySent"];

beforeAll(async () => {
  window.localStorage.setItem("ovald-fenu-lang", "en");
  await initCatalogue();
  await changeLanguage("en");
});

describe("error vocabulary", () => {
  it("gives every code an English text", () => {
    expect(ERROR_CODES).toHaveLength(263);
    // A counted text reads its count from the detail, as every refusal is read.
    const missing = ERROR_CODES.filter((code) => !hasKey(`errors.${code}`) || translateErrorCode(code) === code || translateErrorCode(code).includes("errors."));
    expect(missing).toEqual([]);
  });

  it.each([
    // Control bar and command refusals.
    ["tvLiveNeedsPassphrase", refusalText, "Real money needs an alert passphrase. Set one in the TradingView bot's settings and save."],
    ["liveTermsRequired", refusalText, "Confirm the live terms first: check the margin at risk, then type LIVE."],
    ["liveTermsChanged|12.50", refusalText, "The settings changed under the confirmation (margin now 12.50 USDT). Confirm again."],
    ["botMaxPositionsRange|1\u201310", refusalText, "Max positions: 1\u201310."],
    ["liveFuturesBinanceOnly", refusalText, "Real money works only for the Futures, TradingView and Pine bots, on an exchange that takes real orders."],
    ["hedgeModeUnsupported", refusalText, "The exchange account is in hedge mode. Switch it to one-way mode, then try again."],
    ["tvStaleRange|5\u2013120", translateErrorCode, "Alert age limit: 5\u2013120 s."],
    ["tvPassphraseTooLong|64", translateErrorCode, "Passphrase: at most 64 characters."],
    ["keyRejected|invalid signature", translateErrorCode, "The exchange rejected this key: invalid signature"],
    ["vaultFileCorrupt|nonce", translateErrorCode, "The vault file is damaged. Reset the vault to start over. (nonce)"],
    ["requestFailed|502", translateErrorCode, "vorloweb answered with an error (HTTP 502). Try again later."],
    ["pineBudgetFull|4.00", translateErrorCode, "Not opened \u00b7 only 4.00 USDT of budget left"],
    // Manual trade refusals fall through to the skip reasons.
    ["spotLongOnly", tradeRefusalText, "Spot trades long only"],
    ["belowExchangeMinimum|3.20", tradeRefusalText, "The order would be 3.20 USDT, under the exchange minimum"],
    ["pineAlreadyOpen", tradeRefusalText, "Not opened \u00b7 a position on this pair is already open"],
    ["liveSymbolHasOrders", tradeRefusalText, "This pair has open orders on the exchange. Cancel them there first."],
    [
      "liveVenueNoIsolatedMargin",
      tradeRefusalText,
      "This exchange keeps no isolated margin per position, which every real entry uses: no real order is sent there.",
    ],
    // What-if refusals.
    ["whatifNoPrice", riskviewErrorText, "No price for the candidate: enter a price above 0"],
  ])("%j", (raw, translate, expected) => {
    expect(translate(raw)).toBe(expected);
  });

  it.each([
    ["capitalCap", "250", "Capital per position is above the risk level's cap of 250 USDT"],
    ["botMaxPositions", "3/3", "The bot's positions are full (3/3)"],
    ["tvPriceMoved", "0.80%", "Not executed \u00b7 price moved 0.80% from the alert's price"],
    ["tooOld", "42 min", "Signal too old (42 min)"],
    ["liveDisarmedStopped", "futures", "Stopped: the futures bot is not armed for real money"],
    ["liveReconcileFailed", null, "Positions could not be compared with the exchange"],
    [
      "liveVenueNoIsolatedMargin",
      null,
      "This exchange keeps no isolated margin per position, which every real entry uses: no real order is sent there.",
    ],
  ])("skip %s|%s", (reason, detail, expected) => {
    expect(skipReasonText(reason, detail)).toBe(expected);
  });

  it("speaks the language in use", async () => {
    await changeLanguage("de");
    try {
      expect(refusalText("liveTermsRequired")).toBe(
        "Bestätigen Sie zuerst die Live-Bedingungen: Prüfen Sie die eingesetzte Margin und tippen Sie LIVE.",
      );
      expect(tradeRefusalText("belowExchangeMinimum|3.20")).toBe("Die Order wäre 3,20 USDT, unter dem Börsenminimum");
    } finally {
      await changeLanguage("en");
    }
    expect(i18n.resolvedLanguage).toBe("en");
  });
});
