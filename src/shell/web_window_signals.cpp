// The signal handlers of a WebWindow: window events for the owner, the
// navigation lock, and the page's requests through the bridge.

#include "shell/web_window.h"

#include "common/log.h"
#include "common/panic.h"
#include "platform/linux/glib_ptr.h"
#include "shell/app_origin.h"
#include "shell/main_loop_queue.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace murmaline::shell {

using platform::linux_desktop::GCharPtr;

namespace {

// The page's pending promise. Its WebKit objects are released on the main
// thread only.
class PendingReply {
public:
    // Takes references of its own, because the answer may come long after the signal handler that
    // supplied both objects has returned.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_reply(webkit_script_message_reply_ref(reply))
        , m_context(JSC_CONTEXT(g_object_ref(context)))
    {
    }
    ~PendingReply()
    {
        webkit_script_message_reply_unref(m_reply);
        g_object_unref(m_context);
    }
    PendingReply(PendingReply const&) = delete;
    PendingReply& operator=(PendingReply const&) = delete;

    // Settles the page's promise with the first answer and ignores later ones. reply_function()
    // makes every call run on the main thread, so m_answered needs no lock.
    void answer(CommandReply const& reply)
    {
        if (m_answered)
            return;
        m_answered = true;
        std::string const json = bridge_answer_json(reply);
        // NULL for text that is not JSON; passing it on would crash WebKit.
        JSCValue* value = jsc_value_new_from_json(m_context, json.c_str());
        // The page's promise is rejected here rather than left pending.
        if (!value) {
            webkit_script_message_reply_return_error_message(m_reply, "the answer could not be read");
            return;
        }
        webkit_script_message_reply_return_value(m_reply, value);
        // The reply keeps what it needs of the value; this drops the reference from its creation.
        g_object_unref(value);
    }

private:
    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
    bool m_answered = false;
};

// A reply function that may be called, copied and dropped on any thread; the
// answer always reaches the page on the main thread.
ReplyFunction reply_function(WebKitScriptMessageReply* reply, JSCContext* context, std::weak_ptr<MainLoopQueue> main_loop, std::thread::id main_thread)
{
    // The deleter runs on whichever thread drops the last copy of the reply function, so it checks
    // the thread itself before touching WebKit objects.
    std::shared_ptr<PendingReply> pending(new PendingReply(reply, context), [main_loop, main_thread](PendingReply* released) {
        if (std::this_thread::get_id() == main_thread) {
            delete released;
            return;
        }
        // Off the main thread the release goes there; once the main loop is
        // gone the process is ending and the objects are left to it.
        if (auto queue = main_loop.lock())
            queue->post([released] { delete released; });
    });
    // Copies of this function share one PendingReply, so the first answer counts across all of
    // them. On the main thread it is delivered at once; from elsewhere it is posted, and the
    // posted task keeps the PendingReply alive until it has run. The weak pointer lets the queue
    // end before the last reply does, in which case the answer is dropped.
    return [pending, main_loop, main_thread](CommandReply answer) {
        if (std::this_thread::get_id() == main_thread) {
            pending->answer(answer);
            return;
        }
        if (auto queue = main_loop.lock())
            queue->post([pending, answer = std::move(answer)] { pending->answer(answer); });
    };
}

// Fills `uri` whatever the result, since callers log it; a request without a URI gives an empty
// text. Valid only for navigation and new-window decisions, the two kinds that carry a navigation
// action.
bool is_refused_navigation(WebKitPolicyDecision* decision, std::string& uri)
{
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    char const* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    uri = target ? target : "";
    return !is_app_origin_url(uri);
}

}

// Static functions, as GTK and WebKit call them through C pointers; `data` is the WebWindow given
// at connection. As a friend of WebWindow the struct may update its private state.
struct WebWindowSignals {
    // Asks the owner synchronously: it may call prevent_close() from within window_event(). TRUE
    // keeps the window, while FALSE lets GTK destroy it, which leads to on_destroy().
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto& self = *static_cast<WebWindow*>(data);
        // Cleared for each request, so that a veto of an earlier close does not block this one.
        self.m_close_prevented = false;
        self.m_owner.window_event({ self.label(), WindowEventKind::CloseRequested, {} });
        return self.m_close_prevented ? TRUE : FALSE;
    }

    // GTK may emit "destroy" more than once for a widget; the flag makes sure the owner is told
    // once.
    static void on_destroy(GtkWidget*, gpointer data)
    {
        auto& self = *static_cast<WebWindow*>(data);
        if (self.m_destroyed)
            return;
        // Set before the owner is called, so that anything it does with the window in response
        // already finds it destroyed.
        self.m_destroyed = true;
        self.m_owner.window_destroyed(self.label());
    }

    // Runs for moves and resizes alike, so the position is compared with the last one.
    // Configurations at (100, 100), again (100, 100) after a resize, then (120, 100) report a
    // single move, the last.
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data)
    {
        auto& self = *static_cast<WebWindow*>(data);
        self.remember_normal_geometry();
        WindowPosition const position = self.position();
        // The first configuration is where the window was placed, not a move.
        bool const moved = self.m_last_position && (self.m_last_position->x != position.x || self.m_last_position->y != position.y);
        self.m_last_position = position;
        if (moved)
            self.m_owner.window_event({ self.label(), WindowEventKind::Moved, position });
        // FALSE lets GTK's own handling of the event go on; the same holds for the state and focus
        // handlers below.
        return FALSE;
    }

    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
    {
        auto& self = *static_cast<WebWindow*>(data);
        // Takes the complete new state, not just the changed bits. These flags decide whether
        // remember_normal_geometry() and saved_state() may read the live geometry.
        self.m_maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        self.m_fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        return FALSE;
    }

    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto& self = *static_cast<WebWindow*>(data);
        self.m_owner.window_event({ self.label(), WindowEventKind::Focused, {} });
        return FALSE;
    }

    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto& self = *static_cast<WebWindow*>(data);
        self.m_owner.window_event({ self.label(), WindowEventKind::Unfocused, {} });
        return FALSE;
    }

    // Pages stay on the application's origin: every other navigation (links,
    // scripts, dropped files) and every new window is refused.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
    {
        auto& self = *static_cast<WebWindow*>(data);
        std::string uri;
        switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            if (!is_refused_navigation(decision, uri)) {
                webkit_policy_decision_use(decision);
                // TRUE tells WebKit that the decision has been made, so each such branch must
                // first have called use or ignore.
                return TRUE;
            }
            logging::warn(logging::Target::App, "Refused navigation of window {} to {}", self.label(), uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // Called only to fill `uri` for the log; a new window is refused even for the
            // application's own origin.
            is_refused_navigation(decision, uri);
            logging::warn(logging::Target::App, "Refused new window from window {} for {}", self.label(), uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        // Other decisions, such as those about responses, are left to WebKit's default.
        default:
            return FALSE;
        }
    }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
    {
        auto& self = *static_cast<WebWindow*>(data);
        char const* uri = webkit_web_view_get_uri(view);
        // The URI may be null, and other load stages are not reported.
        if (event == WEBKIT_LOAD_FINISHED && uri && is_app_origin_url(uri))
            self.m_owner.page_loaded(self.label());
    }

    // Without a view returned here WebKit opens no window, which backs up the refusal of new
    // windows in on_decide_policy().
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer)
    {
        return nullptr;
    }

    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
    {
        auto& self = *static_cast<WebWindow*>(data);
        // The application ended the process itself; a reload would start it again.
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
            return;
        logging::warn(logging::Target::App, "The page of window {} ended unexpectedly; reloading it", self.label());
        self.reload();
    }

    // Checks the page, then parses the message and passes the request to the owner with a function
    // that settles the page's promise, now or later. TRUE tells WebKit that the reply is taken
    // care of, even if it is still pending.
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
    {
        auto& self = *static_cast<WebWindow*>(data);
        // The view went with the window, so m_view must not be asked for its URI.
        if (self.m_destroyed)
            return FALSE;
        char const* page = webkit_web_view_get_uri(self.m_view);
        // Checked for every message against the view's current page, in addition to the navigation
        // lock. A page without a URI is refused too.
        if (!page || !is_app_origin_url(page)) {
            logging::warn(logging::Target::App, "Refused a message to window {} from {}", self.label(), page ? page : "");
            webkit_script_message_reply_return_error_message(reply, "messages are accepted only from the application's pages");
            return TRUE;
        }
        // Made before parsing, so that malformed requests are answered the same way as handled
        // ones.
        ReplyFunction respond = reply_function(reply, jsc_value_get_context(value), self.m_main_loop, self.m_main_thread);
        GCharPtr json(jsc_value_to_json(value, 0));
        auto request = parse_bridge_request(json ? json.get() : "");
        if (!request) {
            // Reaches the page as an ordinary answer marked as failed, whereas the refusal above
            // rejects the promise.
            respond({ false, OrderedJson(request.error()) });
            return TRUE;
        }
        // The owner gets a copy of `respond`, so the one here can still report a failure. If the
        // owner had already answered before failing, PendingReply ignores the second answer.
        bool const handled = common::run_guarded([&] { self.m_owner.page_request(self.label(), std::move(*request), respond); });
        if (!handled)
            respond({ false, OrderedJson("the command failed unexpectedly") });
        return TRUE;
    }

    static void connect(WebWindow& window);
};

// Needs the window, view and content manager to exist. No reference to the WebWindow is taken; its
// destructor disconnects by this same pointer, so handlers connected with other data would outlive
// it.
void WebWindowSignals::connect(WebWindow& window)
{
    gpointer const self = &window;
    GObject* toplevel = G_OBJECT(window.gtk_window());
    g_signal_connect(toplevel, "delete-event", G_CALLBACK(WebWindowSignals::on_delete), self);
    g_signal_connect(toplevel, "destroy", G_CALLBACK(WebWindowSignals::on_destroy), self);
    g_signal_connect(toplevel, "configure-event", G_CALLBACK(WebWindowSignals::on_configure), self);
    g_signal_connect(toplevel, "window-state-event", G_CALLBACK(WebWindowSignals::on_window_state), self);
    g_signal_connect(toplevel, "focus-in-event", G_CALLBACK(WebWindowSignals::on_focus_in), self);
    g_signal_connect(toplevel, "focus-out-event", G_CALLBACK(WebWindowSignals::on_focus_out), self);

    GObject* view = G_OBJECT(window.web_view());
    g_signal_connect(view, "decide-policy", G_CALLBACK(WebWindowSignals::on_decide_policy), self);
    g_signal_connect(view, "create", G_CALLBACK(WebWindowSignals::on_create), self);
    g_signal_connect(view, "load-changed", G_CALLBACK(WebWindowSignals::on_load_changed), self);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(WebWindowSignals::on_web_process_terminated), self);

    // The part after "::" limits the handler to messages of the bridge's channel, under the name
    // registered with the content manager.
    std::string const signal = std::string("script-message-with-reply-received::") + bridge_channel;
    g_signal_connect(G_OBJECT(window.m_content), signal.c_str(), G_CALLBACK(WebWindowSignals::on_script_message), self);
}

void connect_web_window_signals(WebWindow& window)
{
    WebWindowSignals::connect(window);
}

}
