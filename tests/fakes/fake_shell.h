#pragma once
// A desktop shell that records what the app asked of it: window operations,
// tray labels and events. Its loop is never run; tests call what they need.
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/webview/shell.h"

namespace vorlo::fakes {

class FakeShell final : public webview::Shell {
  public:
    int run(webview::ShellHooks hooks) override {
        hooks_ = std::move(hooks);
        return 0;
    }
    Status install_tray(const webview::TrayConfig&) override { return {}; }
    void activate() override { log("activate"); }
    bool has_main_window() const override { return true; }
    void show_main() override { log("show"); }
    void hide_main() override { log("hide"); }
    void exit(int code) override { log("exit " + std::to_string(code)); }
    void set_tray_labels(std::string open, std::string quit) override {
        log("labels " + open + " / " + quit);
    }
    std::optional<std::string> webview_version() const override {
        std::lock_guard g(mu_);
        return webview_version_;
    }
    // What webview_version() reports; none unless set, as in the test shell.
    void set_webview_version(std::optional<std::string> v) {
        std::lock_guard g(mu_);
        webview_version_ = std::move(v);
    }
    void emit(std::string_view event, const Json& payload) override {
        std::lock_guard g(mu_);
        events_.emplace_back(std::string(event), payload);
    }

    std::vector<std::string> calls() const {
        std::lock_guard g(mu_);
        return calls_;
    }
    std::vector<std::pair<std::string, Json>> events() const {
        std::lock_guard g(mu_);
        return events_;
    }

  private:
    void log(std::string s) {
        std::lock_guard g(mu_);
        calls_.push_back(std::move(s));
    }
    mutable std::mutex mu_;
    std::vector<std::string> calls_;
    std::vector<std::pair<std::string, Json>> events_;
    webview::ShellHooks hooks_;
    std::optional<std::string> webview_version_;
};

}  // namespace vorlo::fakes
