/*
 * Covers the messages between a page and the program: reading a command request, writing its
 * answer, and building the script that installs the bridge. Malformed requests share a single
 * error text, and the answers have to stay valid JSON even when a command returns broken text.
 */
#include "shell/bridge_protocol.h"
#include "support/deep_json.h"

#include <gtest/gtest.h>

using namespace murmaline;
using namespace murmaline::shell;

TEST(BridgeProtocol, ReadsRequestsAndRefusesMalformedOnes)
{
    auto request = parse_bridge_request(R"({"cmd":"history_list","args":{"limit":5}})");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->command, "history_list");
    EXPECT_EQ(request->args, Json({ { "limit", 5 } }));

    auto without_args = parse_bridge_request(R"({"cmd":"get_runtime_identity","args":null})");
    ASSERT_TRUE(without_args);
    // Null args stay null here; the parser does not replace them with an empty object.
    EXPECT_TRUE(without_args->args.is_null());

    for (char const* text : { "", "[]", "\"cmd\"", R"({"args":{}})", R"({"cmd":""})", R"({"cmd":5})", "{" })
        EXPECT_EQ(parse_bridge_request(text).error(), "malformed command request") << text;
    // Once the command name has been read, the error can name it.
    EXPECT_EQ(parse_bridge_request(R"({"cmd":"x","args":[1]})").error(), "invalid args for command x: expected an object");
}

TEST(BridgeProtocol, DeeplyNestedMessagesAreRefusedAsMalformed)
{
    using murmaline::testing::nested_json;
    // The message and its args take two levels of the limit.
    auto deepest = parse_bridge_request(R"({"cmd":"x","args":{"v":)" + nested_json(254) + "}}");
    // The limit is 256 levels: 254 nested ones plus the message and its args just fit, and 255
    // make 257, which is refused.
    ASSERT_TRUE(deepest);
    EXPECT_EQ(deepest->args["v"].dump(), nested_json(254));
    for (std::string const& text : {
             R"({"cmd":"x","args":{"v":)" + nested_json(255) + "}}",
             R"({"cmd":"x","args":{"v":)" + nested_json(500'000) + "}}",
             R"({"dialog":"open","options":)" + nested_json(500'000, murmaline::testing::Nesting::Objects) + "}",
         }) {
        auto refused = parse_bridge_request(text);
        // Only the start of the text is printed, since two of these messages have at least half a
        // million characters.
        ASSERT_FALSE(refused) << text.substr(0, 40);
        EXPECT_EQ(refused.error(), "malformed command request");
    }
}

TEST(BridgeProtocol, AnswersAreDataInTheirOrder)
{
    OrderedJson value = OrderedJson::object();
    value["zeta"] = 1;
    value["alpha"] = "</script>";
    // The keys keep their insertion order, and "</script>" is passed on without extra escaping.
    EXPECT_EQ(bridge_answer_json({ true, value }), R"({"ok":true,"value":{"zeta":1,"alpha":"</script>"}})");
    EXPECT_EQ(bridge_answer_json({ false, OrderedJson("Path is empty") }), R"({"ok":false,"error":"Path is empty"})");
    // Invalid UTF-8 from a command is repaired instead of failing the answer.
    EXPECT_EQ(bridge_answer_json({ true, OrderedJson(std::string("a\xff")) }), "{\"ok\":true,\"value\":\"a\xEF\xBF\xBD\"}");
    EXPECT_EQ(payload_json(OrderedJson(nullptr)), "null");
}

TEST(BridgeProtocol, TheScriptIsCalledWithTheLabelAsData)
{
    std::string const script = bridge_script_for("ba\"dge");
    EXPECT_NE(script.find("installMurmalineBridge"), std::string::npos);
    // The label is written as a JSON string, so the quote in ba"dge is escaped and cannot end the
    // argument early.
    EXPECT_TRUE(script.ends_with("(\"ba\\\"dge\");\n")) << script.substr(script.size() - 20);
}
