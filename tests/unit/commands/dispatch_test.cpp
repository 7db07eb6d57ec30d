/*
 * Tests the path of a command from its name and JSON arguments through the table to the single
 * reply. Bodies return a value or an error text, and dispatch hands either to a callback as a
 * CommandReply. Synchronous and asynchronous commands share this path, but asynchronous ones run
 * on the runtime of the test application, so those tests must wait for it to become idle before
 * they check results.
 */
#include "commands/command_table.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <future>
#include <semaphore>

using namespace murmaline;
using namespace murmaline::commands;
using murmaline::testing::TestApp;

namespace {

// A small table whose commands echo their resolved arguments.
CommandTable sample_table()
{
    CommandTable table;
    table.add("set_flag", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        // Argument readers return an expected value, and the body passes the error on unchanged.
        // The reader words the message, including the command name, which is why the table below
        // can compare it in full.
        auto confirmed = context.args.boolean("confirmed");
        if (!confirmed)
            return std::unexpected(confirmed.error());
        return OrderedJson(*confirmed);
    });
    table.add("set_profile", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        auto profile = context.args.optional_u64("profileId");
        if (!profile)
            return std::unexpected(profile.error());
        // There are two layers here: the outer one was checked for an error above, and the inner
        // optional is empty when the argument is absent or null. Hence the double dereference for
        // the number.
        return *profile ? OrderedJson(**profile) : OrderedJson("none");
    });
    table.add("press", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        auto mask = context.args.u16("mask");
        if (!mask)
            return std::unexpected(mask.error());
        return OrderedJson(*mask);
    });
    table.add("nothing", Execution::Synchronous, [](CommandContext const&) -> CommandResult { return OrderedJson(nullptr); });
    table.add("record", Execution::Synchronous, [](CommandContext const&) -> CommandResult {
        OrderedJson value = OrderedJson::object();
        // The keys are added against alphabetical order so that a sorting JSON type would be
        // noticed.
        value["zeta"] = 1;
        value["alpha"] = 2;
        return value;
    });
    return table;
}

// Dispatches one command and blocks until its reply arrives. The name must be in the table, since
// an unknown one never calls back and get() would wait forever. The callback may run only once,
// because a promise can be set a single time.
shell::CommandReply call(TestApp& test, CommandTable const& table, std::string command, Json args)
{
    std::promise<shell::CommandReply> promise;
    auto answer = promise.get_future();
    bool handled = table.dispatch(test.app(), { command, std::move(args), "main" }, [&](shell::CommandReply reply) { promise.set_value(std::move(reply)); });
    EXPECT_TRUE(handled);
    return answer.get();
}

}

TEST(Dispatch, ArgumentResolutionTable)
{
    TestApp test;
    auto table = sample_table();
    struct Case {
        char const* command;
        Json args;
        bool ok;
        OrderedJson value;
    };
    // The wording separates two kinds of refusal. A value of the wrong type, such as 5.5 or true,
    // is an "invalid type"; an integer that does not fit, such as -1 for u64 or 70000 for u16,
    // whose largest value is 65535, is an "invalid value". An absent required key has its own
    // message, while an optional one may be absent or null.
    std::vector<Case> cases = {
        { "set_flag", { { "confirmed", true } }, true, true },
        { "set_flag", Json::object(), false, "command set_flag missing required key confirmed" },
        { "set_flag", { { "confirmed", "yes" } }, false, "invalid args `confirmed` for command `set_flag`: invalid type: string \"yes\", expected a boolean" },
        { "set_profile", Json::object(), true, "none" },
        { "set_profile", { { "profileId", nullptr } }, true, "none" },
        { "set_profile", { { "profileId", 42 } }, true, 42 },
        { "set_profile", { { "profileId", -1 } }, false, "invalid args `profileId` for command `set_profile`: invalid value: integer `-1`, expected u64" },
        { "set_profile", { { "profileId", 5.5 } }, false, "invalid args `profileId` for command `set_profile`: invalid type: floating point `5.5`, expected u64" },
        { "set_profile", { { "profileId", true } }, false, "invalid args `profileId` for command `set_profile`: invalid type: boolean `true`, expected u64" },
        { "press", { { "mask", 258 } }, true, 258 },
        { "press", { { "mask", 70000 } }, false, "invalid args `mask` for command `press`: invalid value: integer `70000`, expected u16" },
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(std::string(test_case.command) + " " + test_case.args.dump());
        auto reply = call(test, table, test_case.command, test_case.args);
        EXPECT_EQ(reply.ok, test_case.ok);
        EXPECT_EQ(reply.value, test_case.value);
    }
}

TEST(Dispatch, AnswerForms)
{
    TestApp test;
    auto table = sample_table();
    EXPECT_EQ(call(test, table, "nothing", Json::object()).value.dump(), "null");
    // Records keep the order their body gave.
    EXPECT_EQ(call(test, table, "record", Json::object()).value.dump(), R"({"zeta":1,"alpha":2})");
}

TEST(Dispatch, UnknownNameIsNotHandled)
{
    TestApp test;
    auto table = sample_table();
    bool replied = false;
    // Names match by exact case, so "Set_flag" does not find set_flag. Dispatch reports this by
    // returning false and leaves the callback alone.
    EXPECT_FALSE(table.dispatch(test.app(), { "Set_flag", Json::object(), "main" }, [&](shell::CommandReply) { replied = true; }));
    EXPECT_FALSE(replied);
    // Through the application the same situation does produce a reply, with the error text
    // supplied above the table.
    auto reply = test.invoke("no_such_command");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "Command no_such_command not found");
}

TEST(Dispatch, AsynchronousCommandOutlivesItsCaller)
{
    TestApp test;
    CommandTable table;
    // Starts at zero, so the body stays blocked until the test releases it. That makes the check
    // that no answer has arrived certain rather than a matter of timing.
    std::binary_semaphore release { 0 };
    std::atomic<bool> side_effect { false };
    table.add("slow", Execution::Asynchronous, [&](CommandContext const&) -> CommandResult {
        release.acquire();
        side_effect = true;
        return OrderedJson(nullptr);
    });
    std::atomic<bool> answered { false };
    {
        // The caller goes away before the answer; the task still runs.
        EXPECT_TRUE(table.dispatch(test.app(), { "slow", Json::object(), "main" }, [&](shell::CommandReply) { answered = true; }));
    }
    EXPECT_FALSE(answered);
    release.release();
    // Waiting here is needed twice over: the checks below read what the task wrote, and the body
    // holds references to local variables that must still exist while it runs.
    test.runtime().wait_idle();
    EXPECT_TRUE(side_effect);
    EXPECT_TRUE(answered);
}

TEST(Dispatch, BlockingTasksDoNotStarveTheRuntime)
{
    TestApp test;
    CommandTable table;
    // Each of the 32 waiting commands blocks its thread until a permit arrives, and the permits
    // come only from open_gate, which is dispatched last. If the waiting ones could occupy all the
    // workers, open_gate would never start.
    std::counting_semaphore<64> gate { 0 };
    std::atomic<int> finished { 0 };
    table.add("wait", Execution::Asynchronous, [&](CommandContext const&) -> CommandResult {
        gate.acquire();
        ++finished;
        return OrderedJson(nullptr);
    });
    table.add("open_gate", Execution::Asynchronous, [&](CommandContext const&) -> CommandResult {
        gate.release(32);
        return OrderedJson(nullptr);
    });
    for (int i = 0; i < 32; ++i)
        table.dispatch(test.app(), { "wait", Json::object(), "main" }, [](shell::CommandReply) { });
    table.dispatch(test.app(), { "open_gate", Json::object(), "main" }, [](shell::CommandReply) { });
    // The time limit turns such a deadlock into a failed test instead of a hang. All 32 bodies
    // must then have passed the gate.
    ASSERT_TRUE(test.runtime().wait_idle_for(std::chrono::seconds(10)));
    EXPECT_EQ(finished, 32);
}

TEST(Dispatch, ExceptionInBodyIsAnsweredAsError)
{
    TestApp test;
    CommandTable table;
    // The exception must not leave dispatch: its what() text becomes the error value, in the same
    // form as an error returned by a body.
    table.add("broken", Execution::Synchronous, [](CommandContext const&) -> CommandResult { throw std::runtime_error("boom"); });
    auto reply = call(test, table, "broken", Json::object());
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "boom");
}

TEST(PlatformCommands, IdentityAndAdvancedSettings)
{
    TestApp test;
    auto identity = test.invoke("get_runtime_identity");
    ASSERT_TRUE(identity.ok);
    EXPECT_EQ(identity.value["platform"], "linux");
    EXPECT_EQ(identity.value["app_version"], "0.2.67");
    // Checks that app_version is the first key of the answer.
    EXPECT_EQ(identity.value.begin().key(), "app_version");
    EXPECT_EQ(test.invoke("is_packaged_app").value, false);
    // Compared with the application's own path instead of a literal, so the test does not depend
    // on where its files are kept.
    EXPECT_EQ(test.invoke("get_runtime_storage_paths").value["store_path"], test.app().storage_paths().store_path);
}
