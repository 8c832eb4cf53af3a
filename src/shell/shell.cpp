#include "shell/shell.h"

#include <cstdio>
#include <string>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/app.h"
#include "shell/bridge.h"
#include "shell/desktop.h"
#include "shell/test_hooks.h"

namespace tallowmere {

namespace {

constexpr const char* scheme = "tallowmere";
constexpr const char* pageOrigin = "tallowmere://app/";
// Told to the page before its window closes, the way a browser tells a page it leaves.
constexpr const char* pageHide = "dispatchEvent(new PageTransitionEvent('pagehide', { persisted: false }))";
// How long a closing window waits for a page that does not answer.
constexpr guint closeWaitMs = 1000;

// Serves the page's files from memory; the bytes are static, so the stream reads them in place.
void servePage(WebKitURISchemeRequest* request, gpointer data) {
    const auto* page = static_cast<const site*>(data);
    const asset* file = page->find(webkit_uri_scheme_request_get_path(request));
    if (!file) {
        GError* missing = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the page has no file %s",
                                      webkit_uri_scheme_request_get_path(request));
        webkit_uri_scheme_request_finish_error(request, missing);
        g_error_free(missing);
        return;
    }
    auto size = static_cast<gssize>(file->data.size());
    GInputStream* stream = g_memory_input_stream_new_from_data(file->data.data(), size, nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    std::string type(contentType(file->path));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // The page's own fetches see the type too, as they would from a web server.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

GdkRGBA colour(const rgba& value) {
    return {value.red / 255.0, value.green / 255.0, value.blue / 255.0, value.alpha / 255.0};
}

void paintBackground(GtkWidget* window, const rgba& value) {
    std::string css = fmt::format("window {{ background-color: rgba({}, {}, {}, {}); }}", value.red, value.green,
                                  value.blue, value.alpha / 255.0);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// Keeps the window on the page: a navigation of the whole window elsewhere is refused.
gboolean keepPage(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitURIRequest* request = webkit_navigation_action_get_request(
        webkit_navigation_policy_decision_get_navigation_action(navigation));
    if (g_str_has_prefix(webkit_uri_request_get_uri(request), pageOrigin)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The page owns every menu: the web view's own (with its reload item) never shows.
gboolean noContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
}

// A reload would throw away the page's state: F5 and Control+R (with or without Shift) are swallowed.
gboolean noReloadKeys(GtkWidget*, GdkEventKey* event, gpointer) {
    guint key = gdk_keyval_to_lower(event->keyval);
    bool control = (event->state & GDK_CONTROL_MASK) != 0;
    return key == GDK_KEY_F5 || (control && key == GDK_KEY_r);
}

// A context whose local storage and other site data persist under the user's data folder, so the
// page's layout and per-table state survive a restart.
WebKitWebContext* persistentContext() {
    std::string data = std::string(g_get_user_data_dir()) + "/tallowmere/webview";
    std::string cache = std::string(g_get_user_cache_dir()) + "/tallowmere/webview";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    return context;
}

// One run of the window: the GTK objects, the bridge and the token that ends when the window closes.
class window {
public:
    window(const windowOptions& options, App& app, bool automation)
        : options_(options), page_(options.assets), shell_(token::background()),
          bridge_(app, shell_, testMethods(shell_)), automation_(automation) {}

    expected<void> run();

private:
    void build();
    void allowAutomation(WebKitWebContext* context);
    void close();
    void closed();
    static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, window* self);
    static void onViewClose(window* self);
    static void onPageTold(GObject* view, GAsyncResult* result, gpointer self);
    static gboolean onCloseWaitOver(gpointer self);
    static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, window* self);
    static WebKitWebView* onCreateWebView(WebKitAutomationSession*, window* self);
    static void onDestroyed(window* self);

    const windowOptions& options_;
    site page_;
    tokenPtr shell_;
    bridge bridge_;
    bool automation_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    std::unique_ptr<desktopRegistration> desktop_;
    bool closing_ = false;
    guint closeWait_ = 0;
};

void window::build() {
    context_ = persistentContext();
    WebKitWebContext* context = context_;
    webkit_web_context_register_uri_scheme(context, scheme, servePage, &page_, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    // Before any view or JavaScript context exists: the remote inspector that automation talks through
    // starts with the first of them and reads its settings only then.
    if (automation_) allowAutomation(context);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    bridge_.install(content, pageOrigin);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                         content, "is-controlled-by-automation", automation_, nullptr));
    g_object_unref(content);
    GdkRGBA background = colour(options_.background);
    webkit_web_view_set_background_color(view_, &background);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(keepPage), nullptr);
    g_signal_connect(view_, "context-menu", G_CALLBACK(noContextMenu), nullptr);
    g_signal_connect(view_, "key-press-event", G_CALLBACK(noReloadKeys), nullptr);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), options_.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), options_.width, options_.height);
    if (options_.maximised) gtk_window_maximize(GTK_WINDOW(window_));
    paintBackground(window_, options_.background);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // The page (or an automation client) closing the view closes the window, and so does the user; either
    // way the page hears of it first.
    g_signal_connect_swapped(view_, "close", G_CALLBACK(onViewClose), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDeleteEvent), this);
    g_signal_connect_swapped(window_, "destroy", G_CALLBACK(onDestroyed), this);
    desktop_ = std::make_unique<desktopRegistration>(shell_, GTK_WINDOW(window_));
}

void window::allowAutomation(WebKitWebContext* context) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), this);
}

void window::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, window* self) {
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(versionText, "v%u.%u.%u", &major, &minor, &micro);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "tallowmere");
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(onCreateWebView), self);
}

WebKitWebView* window::onCreateWebView(WebKitAutomationSession*, window* self) {
    // The session drives the window's own view rather than a new one.
    return self->view_;
}

gboolean window::onDeleteEvent(GtkWidget*, GdkEvent*, window* self) {
    self->close();
    return TRUE;
}

void window::onViewClose(window* self) { self->close(); }

// Tells the page it is going away, so that what it keeps for later is written, then closes the window
// once the page has run that, or after a wait when it does not answer.
void window::close() {
    if (closing_ || !window_) return;
    closing_ = true;
    closeWait_ = g_timeout_add(closeWaitMs, onCloseWaitOver, this);
    webkit_web_view_evaluate_javascript(view_, pageHide, -1, nullptr, nullptr, nullptr, onPageTold, this);
}

void window::onPageTold(GObject* view, GAsyncResult* result, gpointer data) {
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (value) g_object_unref(value);
    auto* self = static_cast<window*>(data);
    if (self->window_) gtk_widget_destroy(self->window_);
}

gboolean window::onCloseWaitOver(gpointer data) {
    auto* self = static_cast<window*>(data);
    self->closeWait_ = 0;
    if (self->window_) gtk_widget_destroy(self->window_);
    return G_SOURCE_REMOVE;
}

void window::onDestroyed(window* self) { self->closed(); }

void window::closed() {
    if (closeWait_) g_source_remove(closeWait_);
    closeWait_ = 0;
    // Cancelling first lets every running call end; the loop then returns to `run`.
    desktop_->close();
    shell_->cancel();
    window_ = nullptr;
    view_ = nullptr;
    gtk_main_quit();
}

expected<void> window::run() {
    if (!page_.valid()) return fail("the page has no index.html to show");
    if (!g_get_prgname()) g_set_prgname("tallowmere");
    if (!gtk_init_check(nullptr, nullptr)) return fail("the window cannot open: no display to show it on");
    build();
    if (options_.startup) options_.startup(shell_);
    webkit_web_view_load_uri(view_, pageOrigin);
    gtk_widget_show_all(window_);
    gtk_main();
    bridge_.close();
    desktop_.reset();
    if (context_) g_object_unref(context_);
    // Answers that arrived after the window closed are dropped here.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return {};
}

}  // namespace

expected<void> runShell(const windowOptions& options, App& app, bool automation) {
    window shell(options, app, automation);
    return shell.run();
}

}  // namespace tallowmere
