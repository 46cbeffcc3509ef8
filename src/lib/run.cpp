#include "lib/run.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/endpoints.h"
#include "app/paths.h"
#include "lib/app_state.h"
#include "lib/setup.h"
#include "platform/build_info.h"
#include "platform/keychain.h"
#include "platform/opener.h"
#include "platform/runtime.h"
#include "platform/webview/assets.h"
#include "platform/webview/policy.h"
#include "platform/webview/test_shell.h"
#ifdef VORLO_HAVE_GTK_SHELL
#include "platform/webview/gtk_shell.h"
#endif

namespace vorlo {

namespace {

inline constexpr size_t kContextStackBytes = 8 * 1024 * 1024;

// The built-in application context: the page, its policy and identity.
struct AppContext {
    std::unique_ptr<webview::Assets> assets;
    std::string bundle_identifier;
};

AppContext build_context() {
    AppContext ctx;
    ctx.assets = std::make_unique<webview::Assets>(
        webview::embedded_assets(), webview::base_policy(app::endpoints::default_api_base()));
    if (!ctx.assets->find("/index.html"))
        throw std::runtime_error("the embedded page has no /index.html");
    ctx.bundle_identifier = build::kBundleId;
    return ctx;
}

// Builds the context on its own thread with an 8 MiB stack, as start-up
// requires; nullopt when building it failed.
std::optional<AppContext> build_context_on_large_stack(Runtime& runtime) {
    std::optional<AppContext> ctx;
    auto started = runtime.run_with_stack("context", kContextStackBytes, [&ctx] {
        try {
            ctx = build_context();
        } catch (const std::exception&) {
            ctx.reset();
        }
    });
    if (!started) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        std::abort();
    }
    return ctx;
}

}  // namespace

int run(const RunOptions& options) {
    Runtime runtime;
    // The context, then the keychain service name and the testnet identity
    // from its bundle identifier.
    auto ctx = build_context_on_large_stack(runtime);
    if (!ctx) {
        std::fprintf(stderr, "the generated application context panicked during creation\n");
        return 101;
    }
    keychain::init(ctx->bundle_identifier);
    app::endpoints::set_testnet_identity(app::endpoints::is_testnet_bundle(ctx->bundle_identifier));

    DataDir data_dir(app::app_data_dir());
    std::unique_ptr<webview::Shell> shell;
    if (options.test_shell_port) {
        shell =
            std::make_unique<webview::TestShell>(*ctx->assets, *options.test_shell_port, runtime);
    } else {
#ifdef VORLO_HAVE_GTK_SHELL
        // The webview keeps its storage under the data directory.
        shell = webview::make_gtk_shell(
            *ctx->assets, data_dir.path().ok() ? *data_dir.path() : std::filesystem::path{});
#else
        std::fprintf(stderr, "%s %s: this build has no desktop window; use --test-shell PORT\n",
                     build::kProductName, build::kVersion);
        return 1;
#endif
    }

    OsKeychain keychain_store;
    // The loopback test shell never starts programs on the machine it tests on.
    SystemOpener system_opener;
    LogOpener log_opener;
    Opener& opener = options.test_shell_port ? static_cast<Opener&>(log_opener) : system_opener;
    AppState state(AppEnv{.runtime = runtime,
                          .shell = *shell,
                          .secrets = keychain_store,
                          .data_dir = std::move(data_dir),
                          .opener = &opener,
                          .telegram_api_base = app::endpoints::telegram_api_base(),
                          .assistant_gateway_base = app::endpoints::assistant_api_base().value_or(
                              std::string(assistant::kGatewayBase))});

    webview::ShellHooks hooks;
    hooks.setup = [&state] { return run_setup(state); };
    hooks.close_requested = [&state]() -> bool {
        if (!state.tray_ready) return false;  // no tray: the window really closes
        state.tray.close_requested();
        return true;
    };
    hooks.exit_requested = [&state] { state.quit.request_quit(); };
    hooks.menu = [&state](std::string_view id) { state.tray.menu_handler(id); };
    hooks.activated = [&shell] { shell->show_main(); };
    hooks.dispatch = [&state](std::string name, json::Value payload, webview::Reply reply) {
        return state.commands.dispatch(std::move(name), std::move(payload), std::move(reply));
    };

    return shell->run(std::move(hooks));
}

}  // namespace vorlo
