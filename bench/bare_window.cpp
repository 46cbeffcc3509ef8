// The floor of the page start bench: a bare WebKitGTK window of the app's
// size with one static page shaped like the sign-in card, and nothing else.
// What the app takes beyond this is its own.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><body style=\"margin:0;background:#fafaf7;font:15px sans-serif\">"
    "<div style=\"margin:220px auto;width:360px;padding:32px;border:1px solid #ddd;"
    "border-radius:12px;background:#fff\"><h1 style=\"font-size:20px\">Sign in</h1>"
    "<p>Email</p><input style=\"width:100%\"><p>Password</p><input style=\"width:100%\">"
    "<p><button style=\"width:100%\">Sign in</button></p></div></body></html>";

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1618, 874);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_html(view, kPage, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
