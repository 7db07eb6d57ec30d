#include "context_capture/text_windows.h"

#include "context_capture/focused_element.h"

#include <algorithm>
#include <limits>

namespace murmaline::context_capture {

namespace {

// Positions are never negative here; sums saturate at the largest value and
// differences at 0.
int64_t saturating_add(int64_t a, uint64_t b)
{
    constexpr auto largest = std::numeric_limits<int64_t>::max();
    if (b > static_cast<uint64_t>(largest - a))
        return largest;
    return a + static_cast<int64_t>(b);
}

int64_t saturating_sub(int64_t a, uint64_t b)
{
    if (b >= static_cast<uint64_t>(a))
        return 0;
    return a - static_cast<int64_t>(b);
}

size_t saturating_add(size_t a, uint64_t b)
{
    return b > std::numeric_limits<size_t>::max() - a ? std::numeric_limits<size_t>::max() : a + static_cast<size_t>(b);
}

size_t saturating_sub(size_t a, uint64_t b)
{
    return b >= a ? 0 : a - static_cast<size_t>(b);
}

}

std::optional<TextWindows> read_windows_by_range(AccessibleElement& element, Caret const& caret, int64_t total)
{
    int64_t selection_end = std::min(total, saturating_add(caret.position, static_cast<uint64_t>(caret.selection_length)));
    int64_t window_start = saturating_sub(caret.position, window_before_caret);
    int64_t selected_end = std::min(saturating_add(caret.position, window_in_selection), selection_end);
    int64_t window_end = std::min(saturating_add(selection_end, window_after_selection), total);

    auto before = read_text_range(element, window_start, caret.position - window_start);
    if (!before)
        return std::nullopt;
    auto selected = read_text_range(element, caret.position, selected_end - caret.position);
    if (!selected)
        return std::nullopt;
    auto after = read_text_range(element, selection_end, window_end - selection_end);
    if (!after)
        return std::nullopt;

    TextWindows windows;
    windows.before_text = std::move(*before);
    windows.selected_text = std::move(*selected);
    windows.after_text = std::move(*after);
    windows.caret_start = static_cast<uint64_t>(caret.position - window_start);
    windows.caret_end = static_cast<uint64_t>(saturating_sub(selection_end, static_cast<uint64_t>(window_start)));
    windows.window_start = static_cast<uint64_t>(window_start);
    windows.window_end = static_cast<uint64_t>(window_end);
    windows.source = source_by_range;
    return windows;
}

TextWindows cut_windows_from_value(CharacterText const& value, Caret const& caret, OffsetUnit unit)
{
    size_t n = value.size();
    auto caret_offset = static_cast<uint64_t>(caret.position);
    auto end_offset = static_cast<uint64_t>(saturating_add(caret.position, static_cast<uint64_t>(caret.selection_length)));
    size_t c0 = std::min(n, value.index_of_offset(caret_offset, unit));
    size_t c1 = std::min(n, value.index_of_offset(end_offset, unit));
    size_t e = std::max(c0, c1);
    size_t window_start = saturating_sub(c0, window_before_caret);
    size_t selected_end = std::min(saturating_add(c0, window_in_selection), e);
    size_t window_end = std::min(saturating_add(e, window_after_selection), n);

    TextWindows windows;
    windows.before_text = value.slice(window_start, c0);
    windows.selected_text = value.slice(c0, selected_end);
    windows.after_text = value.slice(e, window_end);
    windows.caret_start = c0 - window_start;
    windows.caret_end = e - window_start;
    windows.window_start = window_start;
    windows.window_end = window_end;
    windows.source = source_by_value;
    return windows;
}

}
