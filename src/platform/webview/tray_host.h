#pragma once
// Whether a StatusNotifier host (the desktop's indicator area) is registered
// on a message bus: without one, the tray icon is never shown. Only GIO.
#include <string>

namespace vorlo::webview {

// The session bus; false when it cannot be reached.
bool status_notifier_host_present();
// The bus at `address` (tests).
bool status_notifier_host_present_at(const std::string& address);

}  // namespace vorlo::webview
