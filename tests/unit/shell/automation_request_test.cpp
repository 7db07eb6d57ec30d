/*
 * Checks the line protocol of the automation interface: a line of JSON is parsed into an id and a
 * command call, or refused with an answer line that is ready to send. Fixed examples pin the exact
 * texts of requests, answers and events. The fuzz test then sends generated lines along the same
 * path and on into the argument readers, where a failure has to be one of the expected error
 * texts.
 */
#include "commands/arguments.h"
#include "shell/automation_request.h"
#include "support/request_fuzzer.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace murmaline;
using namespace murmaline::shell;
using murmaline::testing::RequestFuzzer;

namespace {

// Every answer line is one JSON object with the id it was given, a boolean
// "ok" and the value or the error.
void expect_answer_line(std::string const& line, std::optional<std::string_view> id_json = std::nullopt)
{
    // Parsing without exceptions turns bad JSON into a discarded value, which is no object, so the
    // next check fails with the line in its message.
    Json answer = Json::parse(line, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << line;
    EXPECT_EQ(answer.size(), 3u) << line;
    // The id is looked for before operator[] is used, because on a mutable object that operator
    // would add a missing key as null.
    EXPECT_TRUE(answer.contains("id")) << line;
    if (id_json)
        EXPECT_EQ(answer["id"].dump(), Json::parse(*id_json, nullptr, false).dump()) << line;
    ASSERT_TRUE(answer["ok"].is_boolean()) << line;
    // The flag decides which third key must be there: "value" for true, "error" for false.
    EXPECT_TRUE(answer.contains(answer["ok"].get<bool>() ? "value" : "error")) << line;
}

}

TEST(AutomationRequest, ReadsRequestsAndAnswersWithTheirIds)
{
    auto request = parse_automation_request(R"({"id":{"b":1,"a":[2]},"cmd":"history_list","args":{"limit":5},"window":"badge"})");
    ASSERT_TRUE(request);
    // The id may be any JSON value and is kept as text. Its object keys come back sorted, so
    // {"b":1,"a":[2]} becomes {"a":[2],"b":1}.
    EXPECT_EQ(request->id_json, R"({"a":[2],"b":1})");
    EXPECT_EQ(request->call.command, "history_list");
    EXPECT_EQ(request->call.args, Json({ { "limit", 5 } }));
    EXPECT_EQ(request->call.window, "badge");

    // Optional parts have defaults: a missing id becomes null, null args become an empty object,
    // and a window that is not a string becomes "main".
    auto bare = parse_automation_request(R"({"cmd":"x","args":null,"window":7})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->id_json, "null");
    EXPECT_EQ(bare->call.args, Json::object());
    EXPECT_EQ(bare->call.window, "main");

    struct Case {
        std::string_view line;
        std::string_view answer;
    };
    // The error is the complete answer line. It carries the request's id once the line parses as
    // an object; the line with the invalid byte 0xff does not parse, so its id 1 is lost and null
    // is sent.
    Case const refused[] = {
        { "[1]", R"({"id":null,"ok":false,"error":"invalid request: not a JSON object"})" },
        { "{\"id\":1,\"cmd\":\"\xff\"}", R"({"id":null,"ok":false,"error":"invalid request: not a JSON object"})" },
        { R"({"id":"a","args":{}})", R"({"id":"a","ok":false,"error":"invalid request: missing cmd"})" },
        { R"({"id":2,"cmd":"x","args":"y"})", R"({"id":2,"ok":false,"error":"invalid request: args must be an object"})" },
    };
    for (auto const& [line, answer] : refused)
        EXPECT_EQ(parse_automation_request(line).error(), answer) << line;

    // The value keeps its insertion order, z before a, and the invalid byte 0xff is replaced by
    // U+FFFD, the three bytes EF BF BD.
    EXPECT_EQ(automation_answer_line("3", { true, OrderedJson { { "z", 1 }, { "a", std::string("\xff") } } }), "{\"id\":3,\"ok\":true,\"value\":{\"z\":1,\"a\":\"\xEF\xBF\xBD\"}}");
    EXPECT_EQ(automation_event_line(EventTarget::window("badge"), "recording_state", OrderedJson { { "state", "idle" } }),
        R"({"event":"recording_state","target":"badge","payload":{"state":"idle"}})");
}

// Random and mutated lines through the reading of a request and the
// resolution of its arguments: every line ends in a well-formed answer or a
// call whose arguments resolve to a value or to one of the contract's errors.
TEST(AutomationRequest, FuzzedLinesAlwaysEndInAnAnswerOrAResolvableCall)
{
    RequestFuzzer fuzzer(0x5eed'0001, { "history_list", "set_voice_profile", "start_audio_capture", "set_double_tap_profile_map", "nope" });
    // The run ends after 20,000 lines or 20 seconds, whichever comes first.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    size_t calls = 0;
    for (int i = 0; i < 20'000 && std::chrono::steady_clock::now() < deadline; ++i) {
        std::string line = fuzzer.next_line();
        auto request = parse_automation_request(line);
        if (!request) {
            expect_answer_line(request.error());
            continue;
        }
        ++calls;
        expect_answer_line(automation_answer_line(request->id_json, { false, OrderedJson("e") }), request->id_json);
        // This must be checked before the next statement, which moves the args out of the request.
        ASSERT_TRUE(request->call.args.is_object()) << line;
        commands::Arguments arguments(request->call.command, std::move(request->call.args));
        // Generic because each reader returns its own result type. A failed read may only say that
        // the argument is invalid, naming key and command, or that it is missing.
        auto check = [&](auto const& resolved, std::string const& key) {
            if (resolved)
                return;
            std::string const& error = resolved.error();
            bool known = error.starts_with("invalid args `" + key + "` for command `") || error == arguments.missing(key);
            EXPECT_TRUE(known) << error << "\n" << line;
        };
        for (auto const& key : RequestFuzzer::argument_names()) {
            check(arguments.text(key), key);
            check(arguments.optional_text(key), key);
            check(arguments.boolean(key), key);
            check(arguments.optional_boolean(key), key);
            check(arguments.u64(key), key);
            check(arguments.optional_u64(key), key);
            check(arguments.u32(key), key);
            check(arguments.u16(key), key);
            check(arguments.i64(key), key);
            check(arguments.text_list(key), key);
            check(arguments.integer_list(key), key);
            check(arguments.value(key), key);
            check(arguments.optional_value(key), key);
        }
    }
    // Guards against an empty success: if nearly all lines were refused, the argument readers
    // would hardly have been exercised.
    EXPECT_GT(calls, 1000u);
}
