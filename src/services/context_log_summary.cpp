/*
 * Turns captured context and document scans into single log lines. The summaries look up JSON
 * members through helpers that replace missing ones with defaults, cut long text to a fixed number
 * of characters and escape line feeds. Cutting works on UTF-8 bytes but splits only where a
 * character starts.
 */
#include "services/context_log_summary.h"

#include <fmt/format.h>

namespace murmaline::services {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; any other byte starts a character.
bool is_continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::string escape_line_feeds(std::string const& text)
{
    std::string result;
    for (char c : text) {
        if (c == '\n')
            result += "\\n";
        else
            result.push_back(c);
    }
    return result;
}

// The null is static because a reference to it is returned and has to outlive the call.
Json const& member_or_null(Json const& object, char const* key)
{
    static Json const null_value;
    if (auto const* member = common::json_member(object, key))
        return *member;
    return null_value;
}

std::string text_or_dash(Json const& object, char const* key)
{
    return common::json_member_string(object, key).value_or("-");
}

uint64_t number_or_zero(Json const& object, char const* key)
{
    auto const* member = common::json_member(object, key);
    return member ? common::json_u64(*member).value_or(0) : 0;
}

std::string text_or_empty(Json const& object, char const* key)
{
    return common::json_member_string(object, key).value_or("");
}

}

// Counts the bytes that start a character, so "é", two bytes long, counts as one.
size_t character_count(std::string const& text)
{
    size_t count = 0;
    for (char c : text)
        if (!is_continuation(c))
            ++count;
    return count;
}

// With "héllo" and 2, the third starting byte is at index 3, so the first three bytes, "hé", are
// returned. A text with no more than `count` characters comes back whole.
std::string first_characters(std::string const& text, size_t count)
{
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // `seen` advances only on starting bytes, because the left side of the "&&" is tested
        // first.
        if (!is_continuation(text[i]) && seen++ == count)
            return text.substr(0, i);
    }
    return text;
}

std::string last_characters(std::string const& text, size_t count)
{
    size_t total = character_count(text);
    if (total <= count)
        return text;
    // With "héllo" and 2, three of five characters are skipped and the result is "lo".
    size_t skip = total - count;
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!is_continuation(text[i]) && seen++ == skip)
            return text.substr(i);
    }
    // Reached when `count` is 0 and the text is not empty: `skip` then equals the total, which no
    // starting byte reaches.
    return {};
}

// Logs the 80 characters on either side of the selection, while the three lengths cover the full
// texts. Text is cut before it is escaped, so 80 line feeds print as 160 characters.
std::string context_snapshot_summary(std::string const& workflow_id, Json const& snapshot)
{
    Json const& focused = member_or_null(snapshot, "focusedControl");
    Json const& text_context = member_or_null(member_or_null(snapshot, "uiAutomation"), "textContext");
    Json const& inspection = member_or_null(snapshot, "inspection");
    std::string before = text_or_empty(text_context, "beforeText");
    std::string selected = text_or_empty(text_context, "selectedText");
    std::string after = text_or_empty(text_context, "afterText");
    return fmt::format("Context snapshot summary | workflow_id={} | target_hwnd={} | focus_class={} | text_source={} | selection_source={} | "
                       "caret_start={} | caret_end={} | window_start={} | window_end={} | before_len={} | selected_len={} | after_len={} | "
                       "before_tail={} | after_head={} | native_available={} | ui_automation_score={}",
        workflow_id, 0, text_or_dash(focused, "className"), text_or_dash(text_context, "source"), text_or_dash(text_context, "selectionSource"),
        number_or_zero(text_context, "caretStart"), number_or_zero(text_context, "caretEnd"), number_or_zero(text_context, "windowStart"),
        number_or_zero(text_context, "windowEnd"), character_count(before), character_count(selected), character_count(after),
        escape_line_feeds(last_characters(before, 80)), escape_line_feeds(first_characters(after, 80)),
        common::json_member_bool(inspection, "nativeTextContextAvailable").value_or(false), number_or_zero(inspection, "uiAutomationScore"));
}

// The char_count is the scan's own figure, not the length of the text, of which at most 160
// characters are shown.
std::string document_scan_summary(std::string const& workflow_id, Json const& scan)
{
    Json const& window = member_or_null(scan, "foregroundWindow");
    return fmt::format("Document scan summary | workflow_id={} | available={} | source={} | char_count={} | truncated={} | title={} | process={} | excerpt={}",
        workflow_id, common::json_member_bool(scan, "available").value_or(false), text_or_dash(scan, "source"), number_or_zero(scan, "charCount"),
        common::json_member_bool(scan, "truncated").value_or(false), text_or_empty(window, "title"), text_or_empty(window, "processName"),
        escape_line_feeds(first_characters(text_or_empty(scan, "text"), 160)));
}

}
