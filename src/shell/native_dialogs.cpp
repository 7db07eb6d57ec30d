/*
 * Shows file choosers and message boxes without blocking, and passes the outcome to a callback.
 * Each request becomes a heap-allocated Open whose address is the data of its GTK signal, so it
 * must stay put until that signal has returned. A response, or the closing of the window, leads to
 * finish(), which moves the Open from the open list to the finished list, hides the dialog and
 * then answers. The widgets are destroyed later, by a deferred task that empties the finished
 * list.
 */
#include "shell/native_dialogs.h"

#include "common/log.h"
#include "common/panic.h"
#include "common/text.h"

#include <gtk/gtk.h>

#include <cctype>
#include <filesystem>

namespace murmaline::shell {

namespace {

// "*.[wW][aA][vV]": GTK's patterns match case, the file names may not.
std::string extension_pattern(std::string_view extension)
{
    std::string pattern = "*.";
    for (char c : extension) {
        char const lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        char const upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // A character without case stays as it is: "mp3" becomes "*.[mM][pP]3".
        if (lower == upper)
            pattern += c;
        else
            pattern += std::string { '[', lower, upper, ']' };
    }
    return pattern;
}

void add_filters(GtkFileChooser* chooser, std::vector<FileFilter> const& filters)
{
    for (auto const& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (auto const& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter, extension_pattern(extension).c_str());
        // The chooser takes over the new filter's floating reference, so there is nothing to
        // release here.
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
}

// Starts the chooser in the default folder, or on the default file; a path
// that does not exist is left out.
void start_at(GtkFileChooser* chooser, std::optional<std::string> const& path, bool may_select_file)
{
    if (!path)
        return;
    // With an error code the lookups do not throw; a path that cannot be examined counts as not
    // found. For "/music/new.wav" that does not exist yet, the last branch opens "/music" if that
    // is a directory.
    std::error_code error;
    std::filesystem::path const start(*path);
    if (std::filesystem::is_directory(start, error))
        gtk_file_chooser_set_current_folder(chooser, start.c_str());
    else if (may_select_file && std::filesystem::is_regular_file(start, error))
        gtk_file_chooser_set_filename(chooser, start.c_str());
    else if (std::filesystem::is_directory(start.parent_path(), error))
        gtk_file_chooser_set_current_folder(chooser, start.parent_path().c_str());
}

// The chosen paths as the page receives them: one path, or a list of them
// when several may be chosen.
std::expected<OrderedJson, std::string> chosen_paths(GtkFileChooser* chooser, bool multiple)
{
    OrderedJson paths = OrderedJson::array();
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    bool readable = true;
    for (GSList* item = names; item; item = item->next) {
        std::string_view const name = static_cast<char const*>(item->data);
        // One unreadable name makes the whole selection an error, but the loop goes on so that the
        // list is still freed in one place below.
        readable = readable && common::is_valid_utf8(name);
        paths.push_back(std::string(name));
    }
    g_slist_free_full(names, g_free);
    if (!readable)
        return std::unexpected(std::string("the chosen path cannot be passed to the page (its name is not valid UTF-8)"));
    // An empty selection is null even when several paths may be chosen, so the page never receives
    // an empty list.
    if (paths.empty())
        return OrderedJson(nullptr);
    if (multiple)
        return paths;
    return paths.front();
}

GtkMessageType message_type(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Warning:
        return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
        return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
        break;
    }
    return GTK_MESSAGE_INFO;
}

}

// One dialog from its request to its deferred release. Either the chooser or the message is set,
// depending on the request, and copying is ruled out because GTK holds the address.
struct NativeDialogs::Open {
    NativeDialogs* owner = nullptr;
    std::string window;
    DialogRequest request;
    DialogAnswer answer;
    GtkFileChooserNative* chooser = nullptr; // a reference of our own
    GtkWidget* message = nullptr; // a reference of our own

    Open() = default;
    Open(Open const&) = delete;
    Open& operator=(Open const&) = delete;

    ~Open()
    {
        if (chooser) {
            // Disconnected first, so that nothing emitted during the teardown reaches an Open that
            // is being destroyed. Destroying the dialog does not drop our own reference; the unref
            // does.
            g_signal_handlers_disconnect_by_data(chooser, this);
            gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser));
            g_object_unref(chooser);
        }
        if (message) {
            g_signal_handlers_disconnect_by_data(message, this);
            gtk_widget_destroy(message);
            g_object_unref(message);
        }
    }

    static void on_chooser_response(GtkNativeDialog* native, gint response, gpointer data)
    {
        auto* self = static_cast<Open*>(data);
        // Every response other than accept, such as closing the chooser, keeps this cancelled
        // answer.
        std::expected<OrderedJson, std::string> result = cancelled_dialog_answer(self->request);
        if (response == GTK_RESPONSE_ACCEPT) {
            bool const multiple = std::holds_alternative<OpenDialogRequest>(self->request) && std::get<OpenDialogRequest>(self->request).multiple;
            // The paths are read here, before finish() hides the chooser. A save request never
            // sets the multiple flag, so it answers with a single path.
            result = chosen_paths(GTK_FILE_CHOOSER(native), multiple);
        }
        self->owner->finish(self, std::move(result));
    }

    static void on_message_response(GtkDialog*, gint response, gpointer data)
    {
        auto* self = static_cast<Open*>(data);
        // Closing the box by its window frame gives a different response from OK, so it answers
        // false, just as Cancel does.
        self->owner->finish(self, OrderedJson(response == GTK_RESPONSE_OK));
    }

    void show_chooser(GtkWindow* parent, std::string const& default_title)
    {
        GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
        std::optional<std::string> title;
        if (auto const* open = std::get_if<OpenDialogRequest>(&request)) {
            action = open->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
            title = open->title;
        } else if (auto const* save = std::get_if<SaveDialogRequest>(&request)) {
            action = GTK_FILE_CHOOSER_ACTION_SAVE;
            title = save->title;
        }
        // The two null labels leave the accept and cancel buttons with GTK's default texts. The
        // returned reference is ours, not a floating one.
        chooser = gtk_file_chooser_native_new(title.value_or(default_title).c_str(), parent, action, nullptr, nullptr);
        auto* files = GTK_FILE_CHOOSER(chooser);
        // Restricts the choice to local files, because the answer is built from file names and not
        // from URIs.
        gtk_file_chooser_set_local_only(files, TRUE);
        if (auto const* open = std::get_if<OpenDialogRequest>(&request)) {
            gtk_file_chooser_set_select_multiple(files, open->multiple);
            add_filters(files, open->filters);
            // Only a chooser for files may preselect one; when folders are chosen, a default path
            // naming a file opens its parent folder.
            start_at(files, open->default_path, !open->directory);
        } else if (auto const* save = std::get_if<SaveDialogRequest>(&request)) {
            // Choosing a file that exists asks before it is replaced.
            gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
            add_filters(files, save->filters);
            // An existing file only decides the folder here; the proposed name comes from the
            // default name alone.
            start_at(files, save->default_path, false);
            if (save->default_name)
                gtk_file_chooser_set_current_name(files, save->default_name->c_str());
        }
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        // Connected before the dialog is shown, so no response can be missed.
        g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), this);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    }

    void show_message(GtkWindow* parent, std::string const& default_title)
    {
        // Throws if the request is of another kind; show() checks the kind before it calls this.
        auto const& box = std::get<MessageDialogRequest>(request);
        GtkButtonsType const buttons = box.buttons == MessageButtons::OkCancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK;
        // The text is shown as it is, never read as markup or a format.
        message = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, message_type(box.kind), buttons, "%s", box.text.c_str());
        // GTK owns its toplevel windows, so this adds a reference that keeps the pointer valid
        // until the destructor, even if GTK destroys the widget earlier.
        g_object_ref_sink(message);
        gtk_window_set_title(GTK_WINDOW(message), box.title.value_or(default_title).c_str());
        // Lets Enter confirm when there are two buttons.
        if (box.buttons == MessageButtons::OkCancel)
            gtk_dialog_set_default_response(GTK_DIALOG(message), GTK_RESPONSE_OK);
        g_signal_connect(message, "response", G_CALLBACK(on_message_response), this);
        gtk_widget_show(message);
    }
};

NativeDialogs::NativeDialogs(std::string default_title, std::function<void(std::function<void()>)> defer)
    : m_default_title(std::move(default_title))
    , m_defer(std::move(defer))
{
}

// Defined here because deleting an Open needs its full type, which the header only declares.
NativeDialogs::~NativeDialogs() = default;

bool NativeDialogs::has_open(std::string_view window) const
{
    for (auto const& open : m_open)
        if (open->window == window)
            return true;
    return false;
}

void NativeDialogs::show(std::string const& window, GtkWindow* parent, DialogRequest request, DialogAnswer answer)
{
    if (has_open(window)) {
        // The refusal is answered before anything is stored, so the dialog already open is
        // untouched.
        answer(std::unexpected(std::string("another dialog of this window is open")));
        return;
    }
    auto open = std::make_unique<Open>();
    open->owner = this;
    open->window = window;
    open->request = std::move(request);
    open->answer = std::move(answer);
    Open* shown = open.get();
    // Stored before it is shown, so that finish() can find it whenever the response comes. The raw
    // pointer stays valid because growing the vector moves only the unique_ptr, not the Open.
    m_open.push_back(std::move(open));
    logging::debug(logging::Target::App, "Showing the {} dialog of window {}", dialog_kind_name(shown->request), window);
    if (std::holds_alternative<MessageDialogRequest>(shown->request))
        shown->show_message(parent, m_default_title);
    else
        shown->show_chooser(parent, m_default_title);
}

void NativeDialogs::close_for(std::string_view window)
{
    for (auto const& open : m_open)
        if (open->window == window) {
            finish(open.get(), cancelled_dialog_answer(open->request));
            // finish() has erased from the list being walked, so the loop must not continue. One
            // match is enough, as show() allows one dialog per window.
            return;
        }
}

// Takes the dialog off the open list before answering, so the answer may show another dialog for
// the same window.
void NativeDialogs::finish(Open* open, std::expected<OrderedJson, std::string> result)
{
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
        if (it->get() != open)
            continue;
        // Released later: this may run inside the dialog's own signal.
        m_finished.push_back(std::move(*it));
        m_open.erase(it);
        // Only the first entry schedules the clean-up; if a second dialog finishes before it runs,
        // the size is 2 and the same task releases both. The task must not run inside this call,
        // because the code below still uses the Open.
        if (m_finished.size() == 1)
            m_defer([this] { m_finished.clear(); });
        break;
    }
    if (open->chooser)
        gtk_native_dialog_hide(GTK_NATIVE_DIALOG(open->chooser));
    if (open->message)
        gtk_widget_hide(open->message);
    // The answer runs inside a GTK callback, where nothing may be thrown.
    DialogAnswer answer = std::exchange(open->answer, {});
    if (answer)
        common::run_guarded([&] { answer(std::move(result)); });
}

}
