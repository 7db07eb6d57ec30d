#include "commands/desktop_commands.h"

#include "backend/backend_client.h"
#include "common/sha256.h"
#include "common/text.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "text_injection/text_injection.h"
#include "services/context_service_client.h"
#include "services/context_session_refresh.h"
#include "services/context_session_slot.h"

namespace murmaline::commands {

namespace {

// Names the content cache of one service address, key and device: it
// changes whenever any of them changes.
std::string content_cache_scope(backend::BackendClient const& client)
{
    common::Sha256 digest;
    digest.update(client.base_url);
    // The zero byte marks where one field ends. Without it, address "ab" with key "c" and address
    // "a" with key "bc" would both hash "abc" and share a scope. The explicit length 1 is needed
    // because a string_view built from "\0" alone would stop at the terminator and be empty.
    digest.update(std::string_view("\0", 1));
    digest.update(client.api_key);
    digest.update(std::string_view("\0", 1));
    // A client with no device id hashes like one whose id is the empty string, so the two share a
    // scope.
    digest.update(client.device_id.value_or(""));
    return digest.finish_hex();
}

// Adapts calls that return nothing on success to the answer of a command: null, or the error text
// unchanged.
CommandResult null_or_error(std::expected<void, std::string> const& result)
{
    if (!result)
        return std::unexpected(result.error());
    return OrderedJson(nullptr);
}

CommandResult set_clipboard(lib::AppState& state, std::string const& text)
{
    if (auto written = state.clipboard->set_text(text); !written)
        return std::unexpected(written.error().to_string());
    return OrderedJson(nullptr);
}

void register_clipboard_commands(CommandTable& table)
{
    // The text goes to the clipboard exactly as sent, with no trimming and no check for empty
    // text, unlike the rich variant below.
    table.add("clipboard_copy", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        auto text = context.args.text("text");
        if (!text)
            return std::unexpected(text.error());
        return set_clipboard(*context.app.app_state(), *text);
    });
    table.add("clipboard_copy_rich", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        // `plainText` is read before `html`, so when both are missing the caller sees the error
        // for `plainText`.
        auto plain = context.args.text("plainText");
        if (!plain)
            return std::unexpected(plain.error());
        // Only plain text reaches the clipboard; `html` is required all the same.
        if (auto html = context.args.text("html"); !html)
            return std::unexpected(html.error());
        // The trimmed text is what gets copied, not just what is tested: " hi " is written as
        // "hi". Text that trims to nothing is refused before the clipboard is touched, so its
        // present content stays.
        std::string trimmed = common::trim(*plain);
        if (trimmed.empty())
            return std::unexpected("clipboard content is empty");
        return set_clipboard(*context.app.app_state(), trimmed);
    });
    // Only returns the clipboard's text to the caller; nothing is typed or pasted into another
    // program here.
    table.add("clipboard_paste", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        auto text = context.app.app_state()->clipboard->get_text();
        if (!text)
            return std::unexpected(text.error().to_string());
        return OrderedJson(*text);
    });
}

void register_injection_commands(CommandTable& table)
{
    table.add("inject_text", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        auto text = context.args.text("text");
        if (!text)
            return std::unexpected(text.error());
        return null_or_error(text_injection::inject_text(context.app, *context.app.app_state(), *text));
    });
    table.add("cache_foreground_window", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        return null_or_error(text_injection::remember_frontmost_app(context.app, *context.app.app_state()));
    });
}

void register_context_session_commands(CommandTable& table)
{
    table.add("get_dictation_context_session", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        auto session = services::current_context_session(*context.app.app_state());
        // Having no session is a normal answer, null, and not an error.
        if (!session)
            return OrderedJson(nullptr);
        return services::to_json(*session, services::KeyOrder::Sorted);
    });
    table.add("set_dictation_context_term_status", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        auto ids = context.args.text_list("ids");
        if (!ids)
            return std::unexpected(ids.error());
        auto status = context.args.text("status");
        if (!status)
            return std::unexpected(status.error());
        // The session handed back by this call is the answer, so the caller needs no separate get
        // after changing the status of the terms.
        auto session = services::set_dictation_context_term_status(context.app, *context.app.app_state(), *ids, *status);
        if (!session)
            return std::unexpected(session.error());
        return services::to_json(*session, services::KeyOrder::Sorted);
    });
    table.add("refresh_dictation_context_session", Execution::Asynchronous, [](CommandContext const& context) -> CommandResult {
        auto state = context.app.app_state();
        auto session = services::refresh_dictation_context_session(context.app, *state, *services::context_service_for(*state));
        if (!session)
            return std::unexpected(session.error());
        // Keys come out in declaration order here, while the get and the term status commands sort
        // them. A consumer that compares the answers as text would see this difference.
        return services::to_json(*session, services::KeyOrder::Declaration);
    });
    table.add("backend_content_cache_scope", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        // The scope is worked out from the client settings on each call and is not stored here, so
        // a changed address, key or device shows in the next answer.
        return OrderedJson(content_cache_scope(backend::clone_backend_client(*context.app.app_state())));
    });
}

// What the focused control and document show, for diagnosis; the capture
// blocks the main thread while it reads the accessibility tree.
void register_capture_commands(CommandTable& table)
{
    table.add("debug_capture_context_snapshot", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        auto state = context.app.app_state();
        return common::to_ordered(state->context_capture->capture_focused_text_context(std::string("debug"), state->app_version));
    });
    // Scans the text of the focused document, where the snapshot command above captures the
    // context of the focused text. Both are synchronous, so a slow read delays whatever else waits
    // on that thread.
    table.add("debug_capture_document_scan", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        return common::to_ordered(context.app.app_state()->context_capture->capture_focused_document_text());
    });
}

}

// The four groups share nothing but the table, and none of them reads what another has added.
void register_desktop_commands(CommandTable& table)
{
    register_clipboard_commands(table);
    register_injection_commands(table);
    register_context_session_commands(table);
    register_capture_commands(table);
}

}
