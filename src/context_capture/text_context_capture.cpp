#include "context_capture/text_context_capture.h"

#include "common/rfc3339.h"
#include "context_capture/context_capture.h"
#include "context_capture/focused_element.h"
#include "context_capture/text_windows.h"

#include <algorithm>
#include <limits>

namespace murmaline::context_capture {

namespace {

struct ElementIdentity {
    std::optional<std::string> role;
    std::optional<std::string> title;
    std::optional<std::string> description;
};

struct FoundContext {
    TextWindows windows;
    ElementIdentity identity;
    char const* selection_source = "";
};

// Where the element puts its caret; nothing skips the element. A caret
// taken from the end of the value leaves the value in `value`.
std::optional<Caret> find_caret(AccessibleElement& element, OffsetUnit unit, std::optional<CharacterText>& value)
{
    if (auto selected = element.range_attribute(RangeAttribute::SelectedTextRange)) {
        if (selected->location < 0 || selected->length < 0)
            return std::nullopt;
        return Caret { selected->location, selected->length, "axSelectedTextRange" };
    }
    if (auto visible = element.range_attribute(RangeAttribute::VisibleCharacterRange)) {
        if (visible->location < 0 || visible->length < 0)
            return std::nullopt;
        auto end = visible->location > std::numeric_limits<int64_t>::max() - visible->length ? std::numeric_limits<int64_t>::max()
                                                                                              : visible->location + visible->length;
        return Caret { end, 0, "axVisibleCharacterRangeEnd" };
    }
    auto text = read_text(element, TextAttribute::Value);
    if (!text || text->empty())
        return std::nullopt;
    value.emplace(*text);
    auto length = value->length_in(unit);
    return Caret { static_cast<int64_t>(std::min<uint64_t>(length, std::numeric_limits<int64_t>::max())), 0, "axValueEnd" };
}

std::optional<FoundContext> read_element_context(AccessibleElement& element, OffsetUnit unit)
{
    element.set_messaging_timeout(messaging_timeout);
    std::optional<CharacterText> value;
    auto caret = find_caret(element, unit, value);
    if (!caret)
        return std::nullopt;
    auto total = read_number_of_characters(element);
    if (!total && value)
        total = static_cast<int64_t>(std::min<uint64_t>(value->length_in(unit), std::numeric_limits<int64_t>::max()));

    FoundContext found;
    found.identity = { read_text(element, TextAttribute::Role), read_text(element, TextAttribute::Title),
        read_text(element, TextAttribute::Description) };
    found.selection_source = caret->source;
    if (total) {
        if (auto windows = read_windows_by_range(element, *caret, *total)) {
            found.windows = std::move(*windows);
            return found;
        }
    }
    if (!value) {
        auto text = read_text(element, TextAttribute::Value);
        if (!text || text->empty())
            return std::nullopt;
        value.emplace(*text);
    }
    found.windows = cut_windows_from_value(*value, *caret, unit);
    return found;
}

// The focused element, then its ancestors, until one gives a text context.
// A protected field ends the walk: neither it nor its ancestors are read.
std::optional<FoundContext> walk_for_context(std::shared_ptr<AccessibleElement> element, OffsetUnit unit)
{
    for (int tried = 0; element && tried < element_chain_limit; ++tried) {
        if (element->is_protected_text())
            return std::nullopt;
        if (auto found = read_element_context(*element, unit))
            return found;
        element = element->element_attribute(ElementAttribute::Parent);
    }
    return std::nullopt;
}

Json text_context_json(FoundContext const& found)
{
    auto const& windows = found.windows;
    return Json {
        { "afterText", windows.after_text },
        { "available", true },
        { "beforeText", windows.before_text },
        { "caretEnd", windows.caret_end },
        { "caretStart", windows.caret_start },
        { "insertionKind", windows.caret_start == windows.caret_end ? "insert" : "replace_selection" },
        { "selectedText", windows.selected_text },
        { "selectionSource", found.selection_source },
        { "source", windows.source },
        { "windowEnd", windows.window_end },
        { "windowStart", windows.window_start },
    };
}

void describe_found(Json& snapshot, FoundContext const& found)
{
    auto const& windows = found.windows;
    uint64_t score = character_count(windows.before_text) + character_count(windows.selected_text) + character_count(windows.after_text);
    snapshot["uiAutomation"] = Json {
        { "available", true },
        { "description", common::json_or_null(found.identity.description) },
        { "role", common::json_or_null(found.identity.role) },
        { "textContext", text_context_json(found) },
        { "title", common::json_or_null(found.identity.title) },
    };
    snapshot["inspection"] = Json {
        { "nativeTextContextAvailable", true },
        { "sourceRole", common::json_or_null(found.identity.role) },
        { "strategy", Json::array({ "macos-accessibility", "focused-element-parent-chain" }) },
        { "uiAutomationScore", score },
    };
}

void describe_not_found(Json& snapshot)
{
    snapshot["uiAutomation"] = Json { { "available", false }, { "reason", no_readable_text_context } };
    snapshot["inspection"] = Json {
        { "nativeTextContextAvailable", false },
        { "strategy", Json::array({ "macos-accessibility", "focused-element-parent-chain" }) },
        { "uiAutomationScore", 0 },
    };
}

}

Json capture_text_context(AccessibilityTree& tree, std::chrono::system_clock::time_point captured_at,
    std::optional<std::string> const& recording_mode, std::string const& app_version)
{
    auto focused = look_up_focused_element(tree);
    if (!focused)
        return unavailable_text_context(focused.error(), recording_mode, app_version, captured_at);

    Json snapshot {
        { "capturedAt", common::format_rfc3339(captured_at) },
        { "recordingMode", common::json_or_null(recording_mode) },
        { "appVersion", app_version },
        { "foregroundWindow", foreground_window_json(focused->application.get()) },
        { "focusedControl", focused_control_json(*focused->element) },
        { "keyboard", { { "available", true }, { "layout", "system" } } },
    };
    if (auto found = walk_for_context(focused->element, tree.offset_unit()))
        describe_found(snapshot, *found);
    else
        describe_not_found(snapshot);
    return snapshot;
}

}
