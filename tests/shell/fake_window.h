#pragma once
// A window that records what the tray and quit flow asked of it.
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/webview/shell.h"

namespace vorlo::testing {

class FakeWindow final : public webview::AppWindow {
  public:
    bool window = true;
    bool tray_host = true;

    bool has_main_window() const override { return window; }
    bool tray_host_present() const override { return tray_host; }
    void show_main() override { log("show"); }
    void hide_main() override { log("hide"); }
    void exit(int code) override {
        std::lock_guard g(mu_);
        exit_code_ = code;
        calls_.push_back("exit " + std::to_string(code));
    }
    void set_tray_labels(std::string open, std::string quit) override {
        log("labels " + open + " / " + quit);
    }
    void emit(std::string_view event, const Json& payload) override {
        std::lock_guard g(mu_);
        events_.emplace_back(std::string(event), payload);
        calls_.push_back("emit " + std::string(event));
    }

    std::vector<std::string> calls() const {
        std::lock_guard g(mu_);
        return calls_;
    }
    std::vector<std::pair<std::string, Json>> events() const {
        std::lock_guard g(mu_);
        return events_;
    }
    std::optional<int> exit_code() const {
        std::lock_guard g(mu_);
        return exit_code_;
    }

  private:
    void log(std::string s) {
        std::lock_guard g(mu_);
        calls_.push_back(std::move(s));
    }
    mutable std::mutex mu_;
    std::vector<std::string> calls_;
    std::vector<std::pair<std::string, Json>> events_;
    std::optional<int> exit_code_;
};

}  // namespace vorlo::testing
