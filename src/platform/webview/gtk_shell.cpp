#include "platform/webview/gtk_shell.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/numeric_locale.h"
#include "platform/opener.h"
#include "platform/secret_string.h"
#include "platform/text.h"
#include "platform/webview/bridge_message.h"
#include "platform/webview/bridge_script.h"
#include "platform/webview/gl_renderer.h"
#include "platform/webview/tray_host.h"

namespace vorlo::webview {

namespace {

constexpr const char* kHandler = "vorlo";
const gchar* const kBridgeAllowList[] = {"vorlo://app/*", nullptr};

}  // namespace

void post_main(std::function<void()> fn) {
    // Not g_main_context_invoke: from a thread that does not own the loop it
    // runs `fn` right there whenever it can take the context (before the loop
    // starts, after it ends), and GTK and WebKit are main-thread only.
    if (g_main_context_is_owner(g_main_context_default())) {
        fn();
        return;
    }
    auto* heap = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {

void open_externally(const std::string& uri) {
    SystemOpener opener;
    if (auto st = opener.open(uri); !st)
        std::fprintf(stderr, "cannot open link: %s\n", st.error().c_str());
}

class GtkShell final : public Shell {
  public:
    GtkShell(const Assets& assets, std::filesystem::path data_dir, WindowConfig cfg)
        : assets_(assets),
          data_dir_(std::move(data_dir)),
          cfg_(std::move(cfg)),
          token_(hex_lower(system_random().bytes(24))) {}

    int run(ShellHooks hooks) override {
        hooks_ = std::move(hooks);
        // The locale was set at start-up, numbers in "C"; GTK would set them
        // from the environment.
        gtk_disable_setlocale();
        if (!gtk_init_check(nullptr, nullptr)) {
            std::fprintf(stderr, "vorlo bot: cannot open the display\n");
            return 1;
        }
        keep_c_numbers();
        gtk_ready_ = true;
        choose_rendering();
        build_window();
        // The page starts loading before the setup, so its web process starts
        // meanwhile; nothing of the page is served or answered before the
        // loop runs, after the setup.
        webkit_web_view_load_uri(view_, (std::string(kAppOrigin) + "/index.html").c_str());
        if (hooks_.setup) {
            if (auto code = hooks_.setup()) return *code;
        }
        fit_to_monitor();
        gtk_widget_show_all(window_);
        gtk_window_present(GTK_WINDOW(window_));
        if (!exiting_) gtk_main();
        return exit_code_.load();
    }

    Status install_tray(const TrayConfig& config) override {
        if (!gtk_ready_) return Err{"no display"};
        std::filesystem::path dir =
            data_dir_.empty() ? std::filesystem::temp_directory_path() : data_dir_;
        dir /= "tray";
        if (auto made = files::ensure_private_dir(dir); !made)
            return Err{"cannot create " + dir.string() + ": " + made.error()};
        GdkPixbuf* pix = icon_pixbuf();
        GError* err = nullptr;
        const std::string file = (dir / "vorlo-bot-tray.png").string();
        gboolean saved = gdk_pixbuf_save(pix, file.c_str(), "png", &err, nullptr);
        g_object_unref(pix);
        if (!saved) {
            std::string e = err ? err->message : "cannot write the tray image";
            if (err) g_error_free(err);
            return Err{e};
        }
        // An absolute image path, not an icon-theme folder: the library's
        // fallback icon (used when no indicator host runs) reads past the
        // end of the theme search path when given a theme folder.
        indicator_ =
            app_indicator_new("vorlo-bot", file.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        if (!indicator_) return Err{"indicator unavailable"};
        app_indicator_set_icon_full(indicator_, file.c_str(), config.tooltip.c_str());
        app_indicator_set_title(indicator_, config.tooltip.c_str());
        GtkWidget* menu = gtk_menu_new();
        open_item_ = gtk_menu_item_new_with_label(config.open_label.c_str());
        quit_item_ = gtk_menu_item_new_with_label(config.quit_label.c_str());
        g_signal_connect(open_item_, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                             static_cast<GtkShell*>(self)->menu(kMenuOpen);
                         }),
                         this);
        g_signal_connect(quit_item_, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                             static_cast<GtkShell*>(self)->menu(kMenuQuit);
                         }),
                         this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), open_item_);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit_item_);
        gtk_widget_show_all(menu);
        app_indicator_set_menu(indicator_, GTK_MENU(menu));
        // Indicators have no left-click event; a middle click opens the window.
        app_indicator_set_secondary_activate_target(indicator_, open_item_);
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
        return {};
    }

    void activate() override {
        post_main([this] {
            if (hooks_.activated) hooks_.activated();
        });
    }

    bool has_main_window() const override { return window_alive_.load(); }

    // Asked at each close: an indicator extension may come or go meanwhile.
    bool tray_host_present() const override {
        return indicator_ != nullptr && status_notifier_host_present();
    }

    void show_main() override {
        post_main([this] {
            if (!window_alive_) return;
            gtk_window_deiconify(GTK_WINDOW(window_));
            gtk_widget_show(window_);
            gtk_window_present(GTK_WINDOW(window_));
        });
    }

    void hide_main() override {
        post_main([this] {
            if (window_alive_) gtk_widget_hide(window_);
        });
    }

    void exit(int code) override {
        post_main([this, code] {
            exit_code_ = code;
            exiting_ = true;
            if (gtk_main_level() > 0) gtk_main_quit();
        });
    }

    void set_tray_labels(std::string open, std::string quit) override {
        post_main([this, open = std::move(open), quit = std::move(quit)] {
            if (!open_item_ || !quit_item_) return;
            gtk_menu_item_set_label(GTK_MENU_ITEM(open_item_), open.c_str());
            gtk_menu_item_set_label(GTK_MENU_ITEM(quit_item_), quit.c_str());
        });
    }

    std::optional<std::string> webview_version() const override {
        // The library's run-time version, not the headers' we were built with.
        return std::to_string(webkit_get_major_version()) + "." +
               std::to_string(webkit_get_minor_version()) + "." +
               std::to_string(webkit_get_micro_version());
    }

    void emit(std::string_view event, const Json& payload) override {
        std::string script =
            event_call(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
        post_main([this, script = std::move(script)] { evaluate(script); });
    }

  private:
    void menu(std::string_view id) {
        if (hooks_.menu) hooks_.menu(id);
    }

    GdkPixbuf* icon_pixbuf() {
        auto px = app_icon_rgba();
        GBytes* bytes = g_bytes_new(px.data(), px.size());
        GdkPixbuf* pix =
            gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
        g_bytes_unref(bytes);
        return pix;
    }

    void evaluate(const std::string& script) {
        if (!view_ || !window_alive_) return;
        const gchar* uri = webkit_web_view_get_uri(view_);
        if (!uri || !is_app_url(uri)) return;  // never hand answers to a foreign page
        webkit_web_view_evaluate_javascript(view_, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    // Before any page process starts: where the display's GL is a software
    // rasterizer, WebKit's GPU painting threads crash in its driver, so the
    // page is painted on the CPU there.
    void choose_rendering() {
        std::optional<std::string> renderer;
        page_on_cpu_ = page_on_cpu([](const char* name) { return std::getenv(name); },
                                   [&renderer] { return renderer = display_gl_renderer(); });
        if (page_on_cpu_)
            std::fprintf(stderr, "vorlo bot: %s%s; the page is painted on the CPU\n",
                         renderer ? "the display's GL renderer is " : "no GL renderer answers",
                         renderer ? renderer->c_str() : "");
    }

    void build_window() {
        WebKitWebContext* ctx = nullptr;
        if (!data_dir_.empty()) {
            // The page's storage is the user's: owner-only like the rest.
            (void)files::ensure_private_dir(data_dir_ / "webview");
            const std::string base = (data_dir_ / "webview").string();
            const std::string cache = (data_dir_ / "webview" / "cache").string();
            WebKitWebsiteDataManager* mgr =
                webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                "base-cache-directory", cache.c_str(), nullptr);
            ctx = webkit_web_context_new_with_website_data_manager(mgr);
            g_object_unref(mgr);
        } else {
            ctx = webkit_web_context_new();
        }
        WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
        webkit_security_manager_register_uri_scheme_as_secure(sec, kAppScheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kAppScheme);
        webkit_web_context_register_uri_scheme(
            ctx, kAppScheme,
            [](WebKitURISchemeRequest* req, gpointer self) {
                static_cast<GtkShell*>(self)->serve(req);
            },
            this, nullptr);

        WebKitUserContentManager* ucm = webkit_user_content_manager_new();
        const std::string bridge = webkit_bridge_script(kHandler, token_);
        WebKitUserScript* script =
            // Only our own top-level document gets the bridge (and its token).
            webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeAllowList,
                                   nullptr);
        webkit_user_content_manager_add_script(ucm, script);
        webkit_user_script_unref(script);
        g_signal_connect(
            ucm, "script-message-received::vorlo",
            G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer self) {
                static_cast<GtkShell*>(self)->on_message(r);
            }),
            this);
        webkit_user_content_manager_register_script_message_handler(ucm, kHandler);

        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx,
                                             "user-content-manager", ucm, nullptr));
        g_object_unref(ucm);
        g_object_unref(ctx);
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        if (page_on_cpu_)
            webkit_settings_set_hardware_acceleration_policy(
                settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef NDEBUG
        webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
        webkit_settings_set_enable_developer_extras(settings,
                                                    TRUE);  // the inspector in debug builds
#endif
        g_signal_connect(
            view_, "web-process-terminated",
            G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason,
                           gpointer self) { static_cast<GtkShell*>(self)->page_ended(reason); }),
            this);
        g_signal_connect(view_, "notify::uri",
                         G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer self) {
                             static_cast<GtkShell*>(self)->address_shown();
                         }),
                         this);
        g_signal_connect(view_, "decide-policy",
                         G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d,
                                        WebKitPolicyDecisionType t, gpointer self) -> gboolean {
                             return static_cast<GtkShell*>(self)->decide(d, t);
                         }),
                         this);

        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), cfg_.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window_), cfg_.width, cfg_.height);
        GdkGeometry geo{};
        geo.min_width = cfg_.min_width;
        geo.min_height = cfg_.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geo, GDK_HINT_MIN_SIZE);
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
        GdkPixbuf* icon = icon_pixbuf();
        gtk_window_set_icon(GTK_WINDOW(window_), icon);
        g_object_unref(icon);
        // The page, and behind it the message shown when the page keeps
        // ending.
        stack_ = gtk_stack_new();
        gtk_stack_add_named(GTK_STACK(stack_), GTK_WIDGET(view_), "page");
        gtk_stack_add_named(GTK_STACK(stack_), page_failed_box(), "failed");
        gtk_container_add(GTK_CONTAINER(window_), stack_);

        GtkAccelGroup* accel = gtk_accel_group_new();
        GClosure* quit = g_cclosure_new(G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint,
                                                       GdkModifierType, gpointer self) -> gboolean {
                                            static_cast<GtkShell*>(self)->menu(kMenuQuit);
                                            return TRUE;
                                        }),
                                        this, nullptr);
        gtk_accel_group_connect(accel, GDK_KEY_q, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE, quit);
        gtk_window_add_accel_group(GTK_WINDOW(window_), accel);
        g_object_unref(accel);

        g_signal_connect(
            window_, "delete-event",
            G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                auto* s = static_cast<GtkShell*>(self);
                return s->hooks_.close_requested && s->hooks_.close_requested() ? TRUE : FALSE;
            }),
            this);
        g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                             auto* s = static_cast<GtkShell*>(self);
                             s->window_alive_ = false;
                             s->view_ = nullptr;
                             // The last window is gone: the loop asks to end.
                             if (s->hooks_.exit_requested) s->hooks_.exit_requested();
                         }),
                         this);
        window_alive_ = true;
    }

    GtkWidget* page_failed_box() {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
        gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
        gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
        GtkWidget* label = gtk_label_new(
            "The window's page keeps stopping, so it is not loaded again for now.\n"
            "vorlo bot is still running: your bots keep trading and the tray menu still "
            "works.\nTry again, or quit vorlo bot and start it again.");
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        GtkWidget* again = gtk_button_new_with_label("Try again");
        again_ = again;
        gtk_widget_set_halign(again, GTK_ALIGN_CENTER);
        g_signal_connect(again, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                             auto* s = static_cast<GtkShell*>(self);
                             s->restarts_.reset();
                             s->reload_page();
                         }),
                         this);
        gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), again, FALSE, FALSE, 0);
        return box;
    }

    // The page's process ended: the window would keep its last frame, stale
    // prices and all, while the bots trade on. The page comes back on the
    // route it showed and reads its state anew; one that keeps ending gives
    // way to the message.
    void page_ended(WebKitWebProcessTerminationReason reason) {
        if (!window_alive_ || exiting_ || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
        const char* why =
            reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
        if (!restarts_.allow(system_clock().now_ms())) {
            std::fprintf(stderr, "vorlo bot: the page process %s again; showing a message\n", why);
            gtk_stack_set_visible_child_name(GTK_STACK(stack_), "failed");
            gtk_widget_grab_focus(again_);
            return;
        }
        std::fprintf(stderr, "vorlo bot: the page process %s; loading the page again\n", why);
        reload_page();
    }

    // Once the message shows WebKit reports no address for the page, so the
    // last one it showed is kept.
    void address_shown() {
        const gchar* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
        if (uri && is_app_url(uri)) last_address_ = uri;
    }

    void reload_page() {
        if (!view_) return;
        gtk_stack_set_visible_child_name(GTK_STACK(stack_), "page");
        webkit_web_view_load_uri(view_, reload_address(last_address_).c_str());
    }

    // Maximises the window when its size does not fit the monitor's work area.
    void fit_to_monitor() {
        gtk_widget_realize(window_);
        GdkDisplay* display = gtk_widget_get_display(window_);
        GdkWindow* gdk_window = gtk_widget_get_window(window_);
        GdkMonitor* monitor =
            gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
        if (!monitor) monitor = gdk_display_get_primary_monitor(display);
        if (!monitor) return;
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        const int scale = gdk_monitor_get_scale_factor(monitor);
        int w = 0, h = 0;
        gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
        const auto ow = static_cast<unsigned>(w * scale), oh = static_cast<unsigned>(h * scale);
        if (ow > static_cast<unsigned>(area.width * scale) ||
            oh > static_cast<unsigned>(area.height * scale))
            gtk_window_maximize(GTK_WINDOW(window_));
    }

    void serve(WebKitURISchemeRequest* req) {
        std::string uri = webkit_uri_scheme_request_get_uri(req);
        std::string path;
        if (is_app_url(uri)) {
            path = uri.substr(std::string_view(kAppOrigin).size());
            if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
        } else {
            GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown origin");
            webkit_uri_scheme_request_finish_error(req, err);
            g_error_free(err);
            return;
        }
        auto served = assets_.serve(path);
        if (!served.ok()) {
            GError* err =
                g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
            webkit_uri_scheme_request_finish_error(req, err);
            g_error_free(err);
            return;
        }
        auto* body = new std::string(std::move(served->body));
        GBytes* bytes = g_bytes_new_with_free_func(
            body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
            body);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* resp =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
        webkit_uri_scheme_response_set_content_type(resp, served->content_type.c_str());
        webkit_uri_scheme_response_set_status(resp, 200, nullptr);
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
        if (served->csp)
            soup_message_headers_append(headers, "Content-Security-Policy", served->csp->c_str());
        webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(req, resp);
        g_object_unref(resp);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    gboolean decide(WebKitPolicyDecision* d, WebKitPolicyDecisionType type) {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;  // responses: the default
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(d));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const std::string uri = webkit_uri_request_get_uri(request);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_url(uri)) {
            webkit_policy_decision_use(d);
            return TRUE;
        }
        webkit_policy_decision_ignore(d);
        if (is_external_url(uri) && webkit_navigation_action_is_user_gesture(action))
            open_externally(uri);
        return TRUE;
    }

    void on_message(WebKitJavascriptResult* r) {
        // Only our own top-level page: it alone was given the token, and it
        // must be showing our scheme right now.
        const gchar* current = view_ ? webkit_web_view_get_uri(view_) : nullptr;
        if (!current || !is_app_url(current)) return;
        JSCValue* value = webkit_javascript_result_get_js_value(r);
        if (!jsc_value_is_string(value)) return;
        // As bytes, so a NUL inside the message cannot cut it short.
        GBytes* bytes = jsc_value_to_string_as_bytes(value);
        gsize size = 0;
        auto* data = bytes ? static_cast<char*>(g_bytes_unref_to_data(bytes, &size)) : nullptr;
        handle_page_message(std::span<char>(data, data ? size : 0), token_, hooks_.dispatch,
                            [this](std::string script) {
                                // The answer may hold a revealed key: its
                                // script is wiped once handed to the page.
                                post_main([this, script = std::move(script)]() mutable {
                                    evaluate(script);
                                    wipe_std_string(script);
                                });
                            });
        g_free(data);
    }

    const Assets& assets_;
    std::filesystem::path data_dir_;
    WindowConfig cfg_;
    std::string token_;
    ShellHooks hooks_;
    bool gtk_ready_ = false;
    bool page_on_cpu_ = false;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWidget* stack_ = nullptr;
    GtkWidget* again_ = nullptr;
    PageRestarts restarts_;
    std::string last_address_;  // main thread only
    std::atomic<bool> window_alive_{false};
    std::atomic<int> exit_code_{0};
    bool exiting_ = false;  // main thread only
    AppIndicator* indicator_ = nullptr;
    GtkWidget* open_item_ = nullptr;
    GtkWidget* quit_item_ = nullptr;
};

}  // namespace

std::unique_ptr<Shell> make_gtk_shell(const Assets& assets, std::filesystem::path data_dir,
                                      WindowConfig window) {
    return std::make_unique<GtkShell>(assets, std::move(data_dir), std::move(window));
}

}  // namespace vorlo::webview
