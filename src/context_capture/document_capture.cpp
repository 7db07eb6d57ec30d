#include "context_capture/document_capture.h"

#include "common/rfc3339.h"
#include "context_capture/character_text.h"
#include "context_capture/context_capture.h"
#include "context_capture/focused_element.h"
#include "context_capture/text_windows.h"

#include <algorithm>
#include <optional>
#include <string>

namespace murmaline::context_capture {

namespace {

struct DocumentText {
    std::string text;
    char const* source = "";
    bool truncated = false;
};

// The element's text by range when it reports its length, else from its
// value; nothing when neither gives a text.
std::optional<DocumentText> read_document_text(AccessibleElement& element, OffsetUnit unit)
{
    if (auto total = read_number_of_characters(element)) {
        auto length = std::min<int64_t>(*total, static_cast<int64_t>(document_text_limit));
        if (auto text = read_text_range(element, 0, length); text && !text->empty()) {
            // The element may answer more than was asked for; the document
            // never holds more than the limit.
            CharacterText read(*text);
            // Both sides in the tree's unit, so a fully read text is not
            // reported as cut short.
            bool truncated = static_cast<uint64_t>(*total) > read.length_in(unit) || read.size() > document_text_limit;
            return DocumentText { read.slice(0, document_text_limit), source_by_range, truncated };
        }
    }
    auto value = read_text(element, TextAttribute::Value);
    if (!value || value->empty())
        return std::nullopt;
    CharacterText whole(*value);
    return DocumentText { whole.slice(0, document_text_limit), source_by_value, whole.size() > document_text_limit };
}

std::optional<DocumentText> walk_for_document(std::shared_ptr<AccessibleElement> element, OffsetUnit unit)
{
    for (int tried = 0; element && tried < element_chain_limit; ++tried) {
        if (element->is_protected_text())
            return std::nullopt;
        if (auto found = read_document_text(*element, unit))
            return found;
        element = element->element_attribute(ElementAttribute::Parent);
    }
    return std::nullopt;
}

}

Json capture_document_text(AccessibilityTree& tree, std::chrono::system_clock::time_point captured_at)
{
    auto focused = look_up_focused_element(tree);
    if (!focused)
        return unavailable_document_scan(focused.error(), captured_at);

    Json snapshot {
        { "capturedAt", common::format_rfc3339(captured_at) },
        { "foregroundWindow", foreground_window_json(focused->application.get()) },
        { "focusedControl", focused_control_json(*focused->element) },
    };
    if (auto found = walk_for_document(focused->element, tree.offset_unit())) {
        snapshot["available"] = true;
        snapshot["source"] = found->source;
        snapshot["charCount"] = static_cast<uint64_t>(character_count(found->text));
        snapshot["truncated"] = found->truncated;
        snapshot["text"] = std::move(found->text);
        snapshot["reason"] = nullptr;
    } else {
        snapshot["available"] = false;
        snapshot["source"] = nullptr;
        snapshot["charCount"] = 0;
        snapshot["truncated"] = false;
        snapshot["text"] = nullptr;
        snapshot["reason"] = no_readable_document_text;
    }
    return snapshot;
}

}
