#pragma once

// A text read from an accessible element, seen as a sequence of Unicode
// characters (scalar values), with the conversions between the tree's range
// offsets and character indices that the captures need.

#include "context_capture/accessibility_tree.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace murmaline::context_capture {

class CharacterText {
public:
    // Invalid UTF-8 is replaced by U+FFFD first, so every slice is valid.
    explicit CharacterText(std::string_view text);

    std::string const& text() const { return m_text; }
    size_t size() const { return m_starts.size() - 1; }
    bool empty() const { return size() == 0; }
    // Characters [begin, end), both clamped to the text.
    std::string slice(size_t begin, size_t end) const;
    // The text's length counted in `unit`.
    uint64_t length_in(OffsetUnit unit) const;
    // The number of characters from the start whose running length in `unit`
    // stays at or below `offset`.
    size_t index_of_offset(uint64_t offset, OffsetUnit unit) const;

private:
    size_t units_of(size_t index, OffsetUnit unit) const;

    std::string m_text;
    // The byte offset of each character, then the text's byte length.
    std::vector<size_t> m_starts;
};

// Unicode characters in `text`, which must be valid UTF-8.
size_t character_count(std::string_view text);

}
