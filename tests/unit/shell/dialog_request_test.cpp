/*
 * Pins how dialog options sent as JSON become typed requests and how bad ones are refused.
 * parse_dialog_request turns a kind and its options into one of three request types held in a
 * variant, or into an error text that the tests compare word for word. The same option errors come
 * back through parse_bridge_request, where a dialog takes the place of a command. The last test
 * hands a request to a shell without a display and expects an error through the callback.
 */
#include "shell/bridge_protocol.h"
#include "shell/dialog_request.h"
#include "shell/headless_shell.h"

#include <gtest/gtest.h>

#include <optional>

using namespace murmaline;
using namespace murmaline::shell;

TEST(DialogRequest, ReadsTheOptionsOfEachKind)
{
    auto open = parse_dialog_request("open", Json::parse(R"({
        "title": "Choisir un fichier", "defaultPath": "/home/user/Musique", "multiple": true,
        "filters": [{ "name": "Audio", "extensions": ["wav", "MP3", "m4a"] }] })"));
    ASSERT_TRUE(open) << open.error();
    // std::get throws if the variant holds another request type, so a wrong kind fails here,
    // before a field is read.
    auto const& chooser = std::get<OpenDialogRequest>(*open);
    EXPECT_EQ(chooser.title, "Choisir un fichier");
    EXPECT_EQ(chooser.default_path, "/home/user/Musique");
    EXPECT_TRUE(chooser.multiple);
    EXPECT_FALSE(chooser.directory);
    ASSERT_EQ(chooser.filters.size(), 1u);
    EXPECT_EQ(chooser.filters[0].name, "Audio");
    // Extensions keep their order and letter case; MP3 is not folded to lower case.
    EXPECT_EQ(chooser.filters[0].extensions, (std::vector<std::string> { "wav", "MP3", "m4a" }));
    EXPECT_EQ(dialog_permission(*open), "dialog:allow-open");
    // A cancelled file chooser answers null, while a cancelled message box answers false.
    EXPECT_EQ(cancelled_dialog_answer(*open), OrderedJson(nullptr));

    // No options, or null members, are the defaults.
    for (Json const& options : { Json(nullptr), Json::object(), Json({ { "title", nullptr }, { "directory", nullptr } }) }) {
        auto plain = parse_dialog_request("open", options);
        ASSERT_TRUE(plain) << plain.error();
        EXPECT_FALSE(std::get<OpenDialogRequest>(*plain).title);
        EXPECT_FALSE(std::get<OpenDialogRequest>(*plain).multiple);
    }

    auto save = parse_dialog_request("save", Json::parse(R"({ "defaultPath": "/tmp", "defaultName": "rapport.txt" })"));
    ASSERT_TRUE(save) << save.error();
    EXPECT_EQ(std::get<SaveDialogRequest>(*save).default_name, "rapport.txt");
    EXPECT_EQ(dialog_permission(*save), "dialog:allow-save");

    // In the raw string \n stays a JSON escape, which the JSON parser turns into a real line
    // break. Message text may contain one, although a control character in a title is refused.
    auto message = parse_dialog_request("message", Json::parse(R"({ "text": "Supprimer ?\nDéfinitivement.", "kind": "warning", "buttons": "okCancel" })"));
    ASSERT_TRUE(message) << message.error();
    auto const& box = std::get<MessageDialogRequest>(*message);
    EXPECT_EQ(box.text, "Supprimer ?\nDéfinitivement.");
    EXPECT_EQ(box.kind, MessageKind::Warning);
    EXPECT_EQ(box.buttons, MessageButtons::OkCancel);
    EXPECT_EQ(cancelled_dialog_answer(*message), OrderedJson(false));
    // The text is the one required option; kind and buttons fall back to Info and Ok.
    auto plain_message = parse_dialog_request("message", Json({ { "text", "Fini." } }));
    ASSERT_TRUE(plain_message);
    EXPECT_EQ(std::get<MessageDialogRequest>(*plain_message).kind, MessageKind::Info);
    EXPECT_EQ(std::get<MessageDialogRequest>(*plain_message).buttons, MessageButtons::Ok);
}

TEST(DialogRequest, RefusesOptionsOfTheWrongTypeOrSize)
{
    // One byte over the limit, the shortest text that must be refused for its length.
    std::string const long_text(dialog_text_max_bytes + 1, 'a');
    // The leading slash brings this to one byte over the limit and keeps the path absolute, so the
    // length rule is the one that refuses it.
    std::string const long_path = "/" + std::string(dialog_path_max_bytes, 'a');
    Json too_many_filters = Json::array();
    // The inclusive bound builds one filter more than the maximum, 17 where the error text names
    // 16.
    for (size_t index = 0; index <= dialog_filters_max; ++index)
        too_many_filters.push_back({ { "name", "f" }, { "extensions", { "a" } } });
    // One refused input and the exact error it must give; kind is a plain string so that an
    // unknown dialog can be tried too.
    struct Case {
        char const* kind;
        Json options;
        std::string error;
    };
    // Rows break one rule at a time, so that the error shows which check refused them. The byte
    // count 8 in the /tmp/a\0b row is needed because a string built from the literal alone would
    // stop at the NUL: six characters, the NUL and b make eight. A default name of .. is refused
    // like one holding a slash, as both would leave the folder.
    std::vector<Case> const cases = {
        { "print", Json::object(), "unknown dialog \"print\"" },
        { "open", Json::array(), "options of the open dialog must be an object" },
        { "open", Json({ { "path", "/tmp" } }), "unknown option path of the open dialog" },
        { "open", Json({ { "title", 5 } }), "option title of the open dialog must be a text" },
        { "open", Json({ { "title", "a\x01" } }), "option title of the open dialog contains control characters" },
        { "open", Json({ { "title", std::string(dialog_title_max_bytes + 1, 't') } }), "option title of the open dialog is too long (at most 256 bytes)" },
        { "open", Json({ { "multiple", "yes" } }), "option multiple of the open dialog must be a boolean" },
        { "open", Json({ { "directory", 1 } }), "option directory of the open dialog must be a boolean" },
        { "open", Json({ { "defaultPath", "Musique" } }), "option defaultPath of the open dialog must be an absolute path" },
        { "open", Json({ { "defaultPath", long_path } }), "option defaultPath of the open dialog is too long (at most 4096 bytes)" },
        { "open", Json({ { "defaultPath", std::string("/tmp/a\0b", 8) } }), "option defaultPath of the open dialog contains control characters" },
        { "open", Json({ { "filters", "audio" } }), "option filters of the open dialog must be a list of {name, extensions}" },
        { "open", Json({ { "filters", { { { "name", "Audio" } } } } }), "option filters of the open dialog must be a list of {name, extensions}" },
        { "open", Json({ { "filters", { { { "name", "Audio" }, { "extensions", { "wav" } }, { "mime", "x" } } } } }), "option filters of the open dialog must be a list of {name, extensions}" },
        { "open", Json({ { "filters", { { { "name", "" }, { "extensions", { "wav" } } } } } }), "a filter of the open dialog needs a name of at most 256 bytes" },
        { "open", Json({ { "filters", { { { "name", "Audio" }, { "extensions", Json::array() } } } } }), "filter Audio of the open dialog needs 1 to 32 extensions" },
        { "open", Json({ { "filters", { { { "name", "Audio" }, { "extensions", { "*" } } } } } }), "filter Audio of the open dialog has an invalid extension \"*\" (letters, digits, \"_\", \"-\" or \"+\", at most 16 of them)" },
        { "open", Json({ { "filters", { { { "name", "Audio" }, { "extensions", { ".wav" } } } } } }), "filter Audio of the open dialog has an invalid extension \".wav\" (letters, digits, \"_\", \"-\" or \"+\", at most 16 of them)" },
        { "open", Json({ { "filters", { { { "name", "Audio" }, { "extensions", { 3 } } } } } }), "filter Audio of the open dialog has an invalid extension 3 (letters, digits, \"_\", \"-\" or \"+\", at most 16 of them)" },
        { "open", Json({ { "filters", too_many_filters } }), "the open dialog takes at most 16 filters" },
        { "save", Json({ { "multiple", true } }), "unknown option multiple of the save dialog" },
        { "save", Json({ { "defaultName", "../x" } }), "option defaultName of the save dialog must be a file name without a folder" },
        { "save", Json({ { "defaultName", ".." } }), "option defaultName of the save dialog must be a file name without a folder" },
        { "save", Json({ { "defaultName", "" } }), "option defaultName of the save dialog must be a file name without a folder" },
        { "message", Json::object(), "the message dialog needs a text" },
        { "message", Json({ { "text", "" } }), "the message dialog needs a text" },
        { "message", Json({ { "text", long_text } }), "option text of the message dialog is too long (at most 4096 bytes)" },
        { "message", Json({ { "text", "a" }, { "kind", "question" } }), "option kind of the message dialog must be one of \"info\", \"warning\", \"error\"" },
        { "message", Json({ { "text", "a" }, { "buttons", "yesNo" } }), "option buttons of the message dialog must be one of \"ok\", \"okCancel\"" },
        { "message", Json({ { "text", "a" }, { "buttons", true } }), "option buttons of the message dialog must be one of \"ok\", \"okCancel\"" },
    };
    for (auto const& test : cases) {
        auto request = parse_dialog_request(test.kind, test.options);
        // Stop here on an accepted request, since error() may be read from a refusal alone; the
        // dump shows which row failed.
        ASSERT_FALSE(request) << test.kind << " " << test.options.dump();
        EXPECT_EQ(request.error(), test.error) << test.options.dump();
    }
}

TEST(DialogRequest, ArriveThroughTheBridgeBesideCommands)
{
    auto request = parse_bridge_request(R"({"dialog":"message","options":{"text":"Bonjour"}})");
    ASSERT_TRUE(request) << request.error();
    ASSERT_TRUE(request->dialog);
    // A request carries a dialog or a command: the command is empty here, and the dialog is unset
    // for history_list below.
    EXPECT_TRUE(request->command.empty());
    EXPECT_EQ(std::get<MessageDialogRequest>(*request->dialog).text, "Bonjour");

    // Missing options count as none, so the defaults apply.
    auto bare = parse_bridge_request(R"({"dialog":"open"})");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_TRUE(std::holds_alternative<OpenDialogRequest>(*bare->dialog));

    auto command = parse_bridge_request(R"({"cmd":"history_list","args":null})");
    ASSERT_TRUE(command);
    EXPECT_FALSE(command->dialog);

    // Mixing dialog with cmd or args is refused as a whole instead of picking one of them.
    for (char const* text : { R"({"dialog":5})", R"({"dialog":"open","cmd":"history_list"})", R"({"dialog":"open","args":{}})" })
        EXPECT_EQ(parse_bridge_request(text).error(), "malformed dialog request") << text;
    // Option errors pass through with their own text, not the general malformed one.
    EXPECT_EQ(parse_bridge_request(R"({"dialog":"open","options":{"multiple":1}})").error(), "option multiple of the open dialog must be a boolean");
}

TEST(DialogRequest, TheShellWithoutADisplayAnswersThatDialogsNeedOne)
{
    HeadlessShell shell({});
    // Two layers: the outer optional tells whether the callback ran, the inner expected whether
    // the dialog succeeded.
    std::optional<std::expected<OrderedJson, std::string>> answer;
    shell.show_dialog("main", MessageDialogRequest { std::nullopt, "Bonjour", MessageKind::Info, MessageButtons::Ok }, [&](auto result) { answer = std::move(result); });
    // No main loop runs here, so the callback must have been called before show_dialog returned.
    ASSERT_TRUE(answer);
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error(), "dialogs need a display");
}
