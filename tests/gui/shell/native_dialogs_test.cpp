/*
 * Opens the shell's native GTK dialogs from script in its pages and checks both the widgets shown
 * and the answer the page gets. The usual path is start_dialog, which parks the promise in
 * window.pending, then a wait until the dialog is shown, then facts read or a response sent on the
 * main thread, and last answer, which awaits the parked promise. The bodies given to
 * ShellDriver::run work off the main thread, so they reach GTK through on_main, wait_on_main and
 * query. There is one window.pending per page, so an answer has to be read before the next dialog
 * is started.
 */
#include "gtk_shell_harness.h"

#include "common/text.h"

#include <gtk/gtk.h>

#include <fmt/format.h>

#include <fstream>

using namespace murmaline;
using namespace murmaline::testing;

namespace {

// A macro and not a function, because ASSERT_TRUE returns from the function it stands in: inside a
// helper it would leave only the helper and the test would go on without a desktop. The do/while
// wrapper makes it one statement that takes a semicolon.
#define REQUIRE_DESKTOP()                                                                    \
    do {                                                                                     \
        ASSERT_TRUE(GuiDesktop::instance() && GuiDesktop::instance()->ready())               \
            << "the test desktop (Xvfb, dbus-daemon) could not be started";                  \
    } while (false)

std::map<std::string, std::string> blank_pages()
{
    return { { "/index.html", "<!doctype html><html><head><meta charset=\"utf-8\"><title>dialogs</title></head><body></body></html>" } };
}

// Returns null when creation failed, after recording the error, so callers assert on the result
// before they use it. EXPECT is used here because the fatal ASSERT macros cannot stand in a
// function that returns a value.
std::unique_ptr<shell::GtkShell> make_shell(shell::GtkShellOptions options)
{
    // The file chooser is GTK's own dialog, not the desktop portal's, and
    // keeps its settings in memory.
    ::unsetenv("GTK_USE_PORTAL");
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    // The environment has to be set before this point: GSettings picks its default backend once
    // per process, so a later change would have no effect. Both settings also stay in force for
    // the tests that run afterwards.
    auto shell = shell::GtkShell::create(std::move(options));
    EXPECT_TRUE(shell) << (shell ? "" : shell.error());
    return shell ? std::move(*shell) : nullptr;
}

// The shown dialog of that type, if any (main thread).
GtkWindow* shown_dialog(GType type)
{
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    // The loop does not stop at a match, so with several shown dialogs of the type the last one in
    // the list wins. Hidden ones are passed over, which lets a null result mean that the dialog is
    // not on screen.
    for (GList* item = windows; item; item = item->next)
        if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_WINDOW(item->data);
    // Frees the list alone; the windows in it are not referenced by the list and stay with GTK.
    g_list_free(windows);
    return found;
}

// Matching goes by widget type and not by title, so a test can wait for the dialog first and then
// check its title. The result is null while nothing is shown, and the helpers that take a chooser
// do not check for that: wait for it first.
GtkWindow* shown_chooser() { return shown_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG); }
GtkWindow* shown_message_box() { return shown_dialog(GTK_TYPE_MESSAGE_DIALOG); }

std::string chooser_filename(GtkWindow* chooser)
{
    // GTK hands over a new string, or null while no file is selected. Null becomes an empty text,
    // so a comparison with a wanted path is simply false until the selection is there.
    char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    std::string text = name ? name : "";
    g_free(name);
    return text;
}

// Starts a dialog in the page without waiting for its answer; `answer`
// waits for it.
void start_dialog(ShellDriver& driver, std::string const& label, std::string const& kind, std::string const& options)
{
    // The options are pasted in as JavaScript source, so kind "open" with "{ multiple: true }"
    // runs dialog.open({ multiple: true }). Both outcomes are turned into objects, { value } or {
    // error }, so window.pending never rejects and a test can tell a refusal from a result. The
    // script returns true and not the promise; otherwise it would not end before the dialog is
    // answered.
    auto started = driver.script(label, fmt::format(R"(
        window.pending = window.__MURMALINE__.dialog.{}({}).then((value) => ({{ value }}), (error) => ({{ error }}));
        return true;)", kind, options));
    ASSERT_TRUE(started) << started.error();
}

// Call it once the dialog has had its response, since the script waits for the promise to settle.
// If the script itself fails the result is a null Json, which equals none of the { value } objects
// the tests compare with, so the caller's check fails too.
Json answer(ShellDriver& driver, std::string const& label = "main")
{
    auto result = driver.script(label, "return await window.pending;");
    EXPECT_TRUE(result) << result.error();
    return result ? *result : Json();
}

// A copy of the chooser's properties, taken on the main thread so that the test can compare them
// on its own thread without touching GTK.
struct ChooserFacts {
    std::string title;
    bool modal = false;
    // Set when the dialog's transient parent is the window titled "Murmaline".
    bool over_main = false;
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    bool multiple = false;
    bool confirms_overwrite = false;
    std::vector<std::string> filters;
    // Stays empty when the chooser reports no current folder.
    std::string folder;
};

// Must run on the main thread with a chooser that is shown; everything that outlives the call is
// copied into the result.
ChooserFacts facts_of(GtkWindow* chooser)
{
    ChooserFacts facts;
    auto* files = GTK_FILE_CHOOSER(chooser);
    facts.title = gtk_window_get_title(chooser) ? gtk_window_get_title(chooser) : "";
    facts.modal = gtk_window_get_modal(chooser);
    // Compares window pointers, not titles, so a dialog placed over some other toplevel does not
    // pass.
    facts.over_main = gtk_window_get_transient_for(chooser) == toplevel_titled("Murmaline");
    facts.action = gtk_file_chooser_get_action(files);
    facts.multiple = gtk_file_chooser_get_select_multiple(files);
    facts.confirms_overwrite = gtk_file_chooser_get_do_overwrite_confirmation(files);
    // The caller owns the list but not the filters in it, so the names are copied and only the
    // list is freed.
    GSList* filters = gtk_file_chooser_list_filters(files);
    for (GSList* item = filters; item; item = item->next)
        facts.filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(item->data)));
    g_slist_free(filters);
    if (char* folder = gtk_file_chooser_get_current_folder(files)) {
        facts.folder = folder;
        g_free(folder);
    }
    return facts;
}

// Chooses `path` in the shown chooser as the user would, once the chooser
// has taken it, and presses the accept button.
void choose(ShellDriver& driver, std::filesystem::path const& path)
{
    // The chooser is looked up again in each step and no pointer to it is kept on the test's
    // thread.
    ASSERT_TRUE(driver.on_main([&] { gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(shown_chooser()), path.c_str()); }));
    // The chooser loads the folder first, then selects the file; a folder
    // load that was still under way may drop that selection, so it is asked
    // for again until it holds.
    ASSERT_TRUE(driver.wait_on_main([&] {
        // The comparison is on the path's text, so the path has to be absolute and spelled the way
        // GTK reports it.
        if (chooser_filename(shown_chooser()) == path.string())
            return true;
        // Asks again and still returns false: whether the selection held is judged at the next
        // poll, not right after the request.
        gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(shown_chooser()), path.c_str());
        return false;
    }));
    // Emits the dialog's response directly, so no button has to be found. By now the selection is
    // known to hold; accepting earlier could answer with another file or none.
    ASSERT_TRUE(driver.on_main([] { gtk_dialog_response(GTK_DIALOG(shown_chooser()), GTK_RESPONSE_ACCEPT); }));
}

void touch(std::filesystem::path const& path)
{
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before the caller goes on.
    std::ofstream(path) << "audio";
}

}

TEST(NativeDialogs, TheOpenDialogAnswersWhatTheUserChoseOrNullWhenCancelled)
{
    REQUIRE_DESKTOP();
    TempDir dir;
    // The space and the accent make the path show any encoding slip on its way through JSON,
    // JavaScript and GTK and back.
    std::filesystem::path const folder = dir.path() / "Musique é";
    std::filesystem::create_directories(folder);
    touch(folder / "consultation.ogg");
    touch(folder / "notes.txt");
    auto shell = make_shell(test_shell_options(dir, blank_pages()));
    ASSERT_TRUE(shell);
    // Declared after the directory and the shell, so it is destroyed before both, and the shell
    // before the directory.
    ShellDriver driver(*shell);
    // The JSON dump is a quoted and escaped string, which is also a valid JavaScript literal, so
    // it can be pasted into the option text as it is.
    std::string const folder_json = Json(folder.string()).dump();

    // An ASSERT inside this lambda leaves the lambda only; the test function goes on after run
    // returns.
    driver.run([&] {
        ASSERT_TRUE(driver.wait_loaded("main"));
        // Doubled braces are fmt's escape for single ones; the lone pair takes the folder literal.
        start_dialog(driver, "main", "open", fmt::format(R"({{ title: 'Choisir un fichier audio', defaultPath: {},
            filters: [{{ name: 'Audio', extensions: ['wav', 'ogg', 'mp3'] }}, {{ name: 'Tout', extensions: ['txt', 'ogg'] }}] }})", folder_json));
        ASSERT_TRUE(driver.wait_on_main([] { return shown_chooser() != nullptr; }));
        auto facts = driver.query<ChooserFacts>([] { return facts_of(shown_chooser()); });
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->title, "Choisir un fichier audio");
        EXPECT_TRUE(facts->modal);
        EXPECT_TRUE(facts->over_main) << "the dialog belongs to the window that asked for it";
        EXPECT_EQ(facts->action, GTK_FILE_CHOOSER_ACTION_OPEN);
        EXPECT_FALSE(facts->multiple);
        EXPECT_EQ(facts->filters, (std::vector<std::string> { "Audio", "Tout" }));
        EXPECT_EQ(facts->folder, folder.string());
        // The page waits while the loop goes on: other commands are answered.
        auto busy = driver.script("main", "return document.readyState;");
        ASSERT_TRUE(busy) << busy.error();
        // The assertions in choose return from choose alone. Without this wrapper a failed choice
        // would go on to answer, which would wait for a dialog that nobody has answered.
        ASSERT_NO_FATAL_FAILURE(choose(driver, folder / "consultation.ogg"));
        EXPECT_EQ(answer(driver), Json({ { "value", (folder / "consultation.ogg").string() } }));
        // The old chooser has to be gone before the next one is asked for, or the next wait for a
        // shown chooser could be met by this one.
        EXPECT_TRUE(driver.wait_on_main([] { return shown_chooser() == nullptr; }));

        // Several files: a list, here of one.
        start_dialog(driver, "main", "open", fmt::format("{{ multiple: true, defaultPath: {} }}", folder_json));
        ASSERT_TRUE(driver.wait_on_main([] { return shown_chooser() != nullptr; }));
        // The query gives a wrapped value, so comparing it with true also fails when the query
        // itself produced nothing.
        EXPECT_EQ(driver.query<bool>([] { return facts_of(shown_chooser()).multiple; }), true);
        ASSERT_NO_FATAL_FAILURE(choose(driver, folder / "notes.txt"));
        EXPECT_EQ(answer(driver), Json({ { "value", Json::array({ (folder / "notes.txt").string() }) } }));

        // A folder.
        start_dialog(driver, "main", "open", fmt::format("{{ directory: true, defaultPath: {} }}", Json(dir.path().string()).dump()));
        ASSERT_TRUE(driver.wait_on_main([] { return shown_chooser() != nullptr; }));
        EXPECT_EQ(driver.query<int>([] { return static_cast<int>(facts_of(shown_chooser()).action); }), static_cast<int>(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER));
        // The folder is chosen from its parent, the default path here, so the answer has to be the
        // selected folder and not the one the dialog opened in.
        ASSERT_NO_FATAL_FAILURE(choose(driver, folder));
        EXPECT_EQ(answer(driver), Json({ { "value", folder.string() } }));

        // Cancelled, by the button or by closing the dialog.
        for (int response : { GTK_RESPONSE_CANCEL, GTK_RESPONSE_DELETE_EVENT }) {
            // The text is pasted as the argument, giving dialog.open(undefined): this also covers
            // a call without options.
            start_dialog(driver, "main", "open", "undefined");
            ASSERT_TRUE(driver.wait_on_main([] { return shown_chooser() != nullptr; }));
            // GTK_RESPONSE_DELETE_EVENT is what GTK emits when a dialog's window is closed instead
            // of answered by a button.
            ASSERT_TRUE(driver.on_main([response] { gtk_dialog_response(GTK_DIALOG(shown_chooser()), response); }));
            // Cancelling resolves the promise with null; it does not reject, so the result sits
            // under "value" and not under "error".
            EXPECT_EQ(answer(driver), Json({ { "value", nullptr } })) << response;
        }
    });
}

TEST(NativeDialogs, TheSaveDialogStartsWithTheDefaultNameAndAnswersThePath)
{
    REQUIRE_DESKTOP();
    TempDir dir;
    auto shell = make_shell(test_shell_options(dir, blank_pages()));
    ASSERT_TRUE(shell);
    ShellDriver driver(*shell);

    driver.run([&] {
        ASSERT_TRUE(driver.wait_loaded("main"));
        // The folder and the name are given apart; the file does not exist, and the answer has to
        // join the two.
        start_dialog(driver, "main", "save", fmt::format(R"({{ defaultPath: {}, defaultName: 'rapport.txt', filters: [{{ name: 'Texte', extensions: ['txt'] }}] }})",
            Json(dir.path().string()).dump()));
        ASSERT_TRUE(driver.wait_on_main([] { return shown_chooser() != nullptr; }));
        auto facts = driver.query<ChooserFacts>([] { return facts_of(shown_chooser()); });
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->title, "Murmaline") << "without a title the dialog carries the product's name";
        EXPECT_EQ(facts->action, GTK_FILE_CHOOSER_ACTION_SAVE);
        EXPECT_TRUE(facts->confirms_overwrite);
        EXPECT_EQ(facts->filters, (std::vector<std::string> { "Texte" }));
        auto name = driver.query<std::string>([] {
            // This is the text in the name entry, not a path, and the caller has to free it.
            char* text = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(shown_chooser()));
            std::string value = text ? text : "";
            g_free(text);
            return value;
        });
        EXPECT_EQ(name, "rapport.txt");
        // The full path can lag behind the name entry while the folder loads, so it is waited for
        // before the response is sent.
        EXPECT_TRUE(driver.wait_on_main([&] { return chooser_filename(shown_chooser()) == (dir.path() / "rapport.txt").string(); }));
        ASSERT_TRUE(driver.on_main([] { gtk_dialog_response(GTK_DIALOG(shown_chooser()), GTK_RESPONSE_ACCEPT); }));
        EXPECT_EQ(answer(driver), Json({ { "value", (dir.path() / "rapport.txt").string() } }));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "rapport.txt")) << "choosing a path writes nothing";
    });
}

TEST(NativeDialogs, TheMessageBoxAnswersWhetherOkWasPressed)
{
    REQUIRE_DESKTOP();
    TempDir dir;
    auto shell = make_shell(test_shell_options(dir, blank_pages()));
    ASSERT_TRUE(shell);
    ShellDriver driver(*shell);

    // The defaults are values the checks below reject: markup on, and a type of -1, which is no
    // GtkMessageType. A field that was not read therefore cannot pass.
    struct BoxFacts {
        std::string title;
        std::string text;
        bool uses_markup = true;
        int type = -1;
        bool modal = false;
    };
    driver.run([&] {
        ASSERT_TRUE(driver.wait_loaded("main"));
        // The second window is needed at the end of the test, where a dialog is opened from it.
        ASSERT_TRUE(driver.wait_loaded("badge"));
        struct Case {
            std::string options;
            int response;
            Json expected;
        };
        // Between them the cases cover both button sets and three responses: only OK gives true,
        // while Cancel and closing the window give false. The last two leave the buttons out, and
        // closing such a box still counts as not confirmed.
        std::vector<Case> const cases = {
            { "{ title: 'Supprimer', text: 'Supprimer <b>tout</b> ?', kind: 'warning', buttons: 'okCancel' }", GTK_RESPONSE_OK, true },
            { "{ text: 'Supprimer ?', buttons: 'okCancel' }", GTK_RESPONSE_CANCEL, false },
            { "{ text: 'Échec', kind: 'error' }", GTK_RESPONSE_OK, true },
            { "{ text: 'Fermé' }", GTK_RESPONSE_DELETE_EVENT, false },
        };
        // The loop variable has to be a reference: the address comparison below recognises the
        // first case only if it is the vector's own element and not a copy.
        for (auto const& test : cases) {
            start_dialog(driver, "main", "message", test.options);
            ASSERT_TRUE(driver.wait_on_main([] { return shown_message_box() != nullptr; }));
            if (&test == &cases.front()) {
                auto facts = driver.query<BoxFacts>([] {
                    GtkWindow* box = shown_message_box();
                    BoxFacts facts;
                    facts.title = gtk_window_get_title(box);
                    facts.modal = gtk_window_get_modal(box);
                    gchar* text = nullptr;
                    gboolean markup = TRUE;
                    GtkMessageType type = GTK_MESSAGE_OTHER;
                    // Each property name is followed by the address to fill, and the null ends the
                    // list. The variables need GLib's types, since gboolean is as wide as an int
                    // and a C++ bool would be overrun. The text is a copy that must be freed.
                    g_object_get(box, "text", &text, "use-markup", &markup, "message-type", &type, nullptr);
                    facts.text = text ? text : "";
                    facts.uses_markup = markup;
                    facts.type = type;
                    g_free(text);
                    return facts;
                });
                ASSERT_TRUE(facts);
                EXPECT_EQ(facts->title, "Supprimer");
                EXPECT_EQ(facts->text, "Supprimer <b>tout</b> ?");
                // With markup off the tags in the text are shown as written, so text from a page
                // cannot format the box.
                EXPECT_FALSE(facts->uses_markup);
                EXPECT_EQ(facts->type, GTK_MESSAGE_WARNING);
                EXPECT_TRUE(facts->modal);
                // One dialog per window at a time.
                auto second = driver.script("main", "return await window.__MURMALINE__.dialog.message({ text: 'encore' }).catch((error) => error);");
                // The catch turns the refusal into the script's result. The first box is still
                // unanswered here, so the refusal has to come at once and not after that box
                // closes.
                ASSERT_TRUE(second) << second.error();
                EXPECT_EQ(*second, "another dialog of this window is open");
            }
            ASSERT_TRUE(driver.on_main([&] { gtk_dialog_response(GTK_DIALOG(shown_message_box()), test.response); }));
            EXPECT_EQ(answer(driver), Json({ { "value", test.expected } })) << test.options;
            // Waiting for the box to go keeps the next round from finding this one, or from being
            // refused because the window still has a dialog.
            EXPECT_TRUE(driver.wait_on_main([] { return shown_message_box() == nullptr; }));
        }

        // The program's own request, from a thread other than the main one.
        std::promise<std::expected<OrderedJson, std::string>> asked;
        // The callback writes to a promise on this stack frame, so the frame has to outlive the
        // call. It may run only once: a second set_value would throw.
        shell->show_dialog("main", shell::MessageDialogRequest { "Question", "Continuer ?", shell::MessageKind::Info, shell::MessageButtons::OkCancel },
            [&](std::expected<OrderedJson, std::string> result) { asked.set_value(std::move(result)); });
        ASSERT_TRUE(driver.wait_on_main([] { return shown_message_box() != nullptr; }));
        ASSERT_TRUE(driver.on_main([] { gtk_dialog_response(GTK_DIALOG(shown_message_box()), GTK_RESPONSE_OK); }));
        auto asked_answer = asked.get_future();
        // The limited wait turns a callback that does not come into a failure instead of a hang.
        ASSERT_EQ(asked_answer.wait_for(ShellDriver::timeout), std::future_status::ready);
        // A bare true, since the { value } object is added by start_dialog's script and not by the
        // shell.
        EXPECT_EQ(asked_answer.get(), OrderedJson(true));
        EXPECT_TRUE(driver.wait_on_main([] { return shown_message_box() == nullptr; }));

        // A window that goes away takes its dialog with it.
        start_dialog(driver, "badge", "message", "{ text: 'Badge' }");
        ASSERT_TRUE(driver.wait_on_main([] { return shown_message_box() != nullptr; }));
        // The box gets no response: destroying its parent has to be enough to close it. The answer
        // is not read, because the page that holds window.pending goes away with the window.
        ASSERT_TRUE(driver.on_main([] { gtk_widget_destroy(GTK_WIDGET(toplevel_titled("Murmaline Badge"))); }));
        EXPECT_TRUE(driver.wait_on_main([] { return shown_message_box() == nullptr; }));
        EXPECT_EQ(driver.query<bool>([&] { return shell->has_window("badge"); }), false);
    });
}

TEST(NativeDialogs, OptionsThatDoNotFitAndDialogsNotGrantedAreRefusedWithoutADialog)
{
    REQUIRE_DESKTOP();
    TempDir dir;
    // The permissions are edited before the shell is made from these options. The list is
    // replaced, not extended, so opening and saving lose any grant they had.
    auto options = test_shell_options(dir, blank_pages());
    // A configuration that grants the message box only.
    for (auto& group : options.config.permissions)
        if (group.name == "dialogs")
            group.allowed = { "dialog:allow-message" };
    auto shell = make_shell(std::move(options));
    ASSERT_TRUE(shell);
    ShellDriver driver(*shell);

    driver.run([&] {
        ASSERT_TRUE(driver.wait_loaded("main"));
        // The rejection helper gives the bare error on failure but an object on success, so a
        // request that is wrongly accepted cannot equal the expected text. The raw helper posts to
        // the message handler itself, past the dialog functions, to send requests of a shape
        // chosen here. The requests are awaited one after the other.
        auto refused = driver.script("main", R"(
            const dialog = window.__MURMALINE__.dialog;
            const rejection = (promise) => promise.then((value) => ({ value }), (error) => error);
            const raw = (message) => rejection(window.webkit.messageHandlers.murmaline.postMessage(message).then((answer) => {
                if (answer.ok) return answer.value;
                throw answer.error;
            }));
            return {
                notText: await rejection(dialog.message({ text: 42 })),
                unknown: await rejection(dialog.message({ text: 'a', icon: 'x' })),
                relative: await rejection(dialog.open({ defaultPath: 'etc/passwd' })),
                badFilter: await rejection(dialog.open({ filters: [{ name: 'x', extensions: ['*'] }] })),
                notAnObject: await rejection(dialog.open('/etc')),
                unknownKind: await raw({ dialog: 'print', options: null }),
                mixed: await raw({ dialog: 'open', cmd: 'history_list' }),
                notGranted: await rejection(dialog.save({ defaultName: 'x.txt' })),
                notGrantedEither: await rejection(dialog.open()),
            };)");
        ASSERT_TRUE(refused) << refused.error();
        EXPECT_EQ((*refused)["notText"], "option text of the message dialog must be a text");
        EXPECT_EQ((*refused)["unknown"], "unknown option icon of the message dialog");
        // Opening is not granted in this configuration, yet the complaint is about the option: the
        // form of a request is checked before its permission.
        EXPECT_EQ((*refused)["relative"], "option defaultPath of the open dialog must be an absolute path");
        EXPECT_EQ((*refused)["badFilter"], "filter x of the open dialog has an invalid extension \"*\" (letters, digits, \"_\", \"-\" or \"+\", at most 16 of them)");
        EXPECT_EQ((*refused)["notAnObject"], "options of the open dialog must be an object");
        EXPECT_EQ((*refused)["unknownKind"], "unknown dialog \"print\"");
        EXPECT_EQ((*refused)["mixed"], "malformed dialog request");
        // The options of this request are well formed, so it gets as far as the permission check.
        EXPECT_EQ((*refused)["notGranted"], "the save dialog is not allowed");
        EXPECT_EQ((*refused)["notGrantedEither"], "the open dialog is not allowed");
        // Each promise has settled by now, so a dialog left on screen would mean that a refused
        // request had opened one.
        EXPECT_EQ(driver.query<bool>([] { return shown_chooser() == nullptr && shown_message_box() == nullptr; }), true);
    });
}

namespace {

// The built front end (dist/), as the embedded table would serve it.
std::map<std::string, std::string> built_front_end()
{
    std::map<std::string, std::string> pages;
    std::filesystem::path const dist = std::filesystem::path(MURMALINE_SOURCE_DIR) / "dist";
    std::error_code error;
    // With the error code a missing dist/ gives an empty range instead of an exception, and the
    // empty map lets the test skip itself. A file dist/assets/a.js is stored under "/assets/a.js".
    for (auto const& entry : std::filesystem::recursive_directory_iterator(dist, error))
        if (entry.is_regular_file())
            pages["/" + entry.path().lexically_relative(dist).generic_string()] = read_text_file(entry.path());
    return pages;
}

// The filters of the shown chooser as GTK describes them: names and patterns.
std::string chooser_filters_text()
{
    std::string text;
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(shown_chooser()));
    for (GSList* item = filters; item; item = item->next) {
        GVariant* described = gtk_file_filter_to_gvariant(GTK_FILE_FILTER(item->data));
        // The printed form puts strings in single quotes, which is why the test looks for the
        // filter name with its quotes. FALSE leaves out type annotations.
        gchar* printed = g_variant_print(described, FALSE);
        text += printed;
        g_free(printed);
        g_variant_unref(described);
    }
    g_slist_free(filters);
    return text;
}

}

TEST(NativeDialogs, TheHomePageFillsTheAudioFileChosenInTheNativeChooser)
{
    REQUIRE_DESKTOP();
    auto pages = built_front_end();
    if (!pages.contains("/index.html"))
        GTEST_SKIP() << "no built front end in dist/ (scripts/build-frontend)";
    TempDir dir;
    // The extension is in capitals, to go with filter patterns that accept either case.
    touch(dir.path() / "dictée.OGG");
    auto shell = make_shell(test_shell_options(dir, std::move(pages)));
    ASSERT_TRUE(shell);
    ShellDriver driver(*shell);

    driver.run([&] {
        ASSERT_TRUE(driver.wait_loaded("main"));
        // The button may not be rendered yet when the page has loaded, so the script looks again
        // at each animation frame until it exists. It returns right after the click, while the
        // chooser is open.
        auto clicked = driver.script("main", R"(
            const button = await new Promise((found) => {
                const look = () => {
                    const button = document.querySelector('[data-testid="file-choose"]');
                    if (button) found(button);
                    else requestAnimationFrame(look);
                };
                look();
            });
            button.click();
            return { text: button.textContent, hidden: button.hidden };)");
        ASSERT_TRUE(clicked) << clicked.error();
        EXPECT_EQ(*clicked, Json({ { "text", "Choisir un fichier…" }, { "hidden", false } }));
        ASSERT_TRUE(driver.wait_on_main([] { return shown_chooser() != nullptr; }));
        EXPECT_EQ(driver.query<std::string>([] { return std::string(gtk_window_get_title(shown_chooser())); }), "Choisir un fichier audio");
        auto filters = driver.query<std::string>([] { return chooser_filters_text(); });
        ASSERT_TRUE(filters);
        EXPECT_NE(filters->find("'Fichiers audio'"), std::string::npos) << *filters;
        // Each letter becomes a pair in both cases and digits stay as they are: mp3 gives
        // *.[mM][pP]3 and m4a gives *.[mM]4[aA].
        for (char const* pattern : { "*.[wW][aA][vV]", "*.[mM][pP]3", "*.[oO][pP][uU][sS]", "*.[mM]4[aA]", "*.[wW][eE][bB][mM]" })
            EXPECT_NE(filters->find(pattern), std::string::npos) << pattern << " in " << *filters;

        ASSERT_NO_FATAL_FAILURE(choose(driver, dir.path() / "dictée.OGG"));
        // The page's own code holds this promise, so answer cannot be used. The script polls the
        // input until the page has filled it.
        auto filled = driver.script("main", R"(
            const input = document.querySelector('input[name="file_path"]');
            while (input.value === '') await new Promise((next) => requestAnimationFrame(next));
            return input.value;)");
        ASSERT_TRUE(filled) << filled.error();
        EXPECT_EQ(*filled, (dir.path() / "dictée.OGG").string());
    });
}
