#include "context_capture/character_text.h"

#include "common/text.h"

#include <algorithm>

namespace murmaline::context_capture {

namespace {

bool is_continuation_byte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}

CharacterText::CharacterText(std::string_view text)
    : m_text(common::utf8_lossy(text))
{
    m_starts.reserve(m_text.size() + 1);
    for (size_t i = 0; i < m_text.size(); ++i)
        if (!is_continuation_byte(m_text[i]))
            m_starts.push_back(i);
    m_starts.push_back(m_text.size());
}

std::string CharacterText::slice(size_t begin, size_t end) const
{
    end = std::min(end, size());
    begin = std::min(begin, end);
    return m_text.substr(m_starts[begin], m_starts[end] - m_starts[begin]);
}

size_t CharacterText::units_of(size_t index, OffsetUnit unit) const
{
    // Only the four-byte sequences lie outside the Basic Multilingual Plane
    // and take a surrogate pair in UTF-16.
    if (unit == OffsetUnit::Utf16CodeUnits && m_starts[index + 1] - m_starts[index] == 4)
        return 2;
    return 1;
}

uint64_t CharacterText::length_in(OffsetUnit unit) const
{
    if (unit == OffsetUnit::Characters)
        return size();
    uint64_t units = 0;
    for (size_t i = 0; i < size(); ++i)
        units += units_of(i, unit);
    return units;
}

size_t CharacterText::index_of_offset(uint64_t offset, OffsetUnit unit) const
{
    if (unit == OffsetUnit::Characters)
        return static_cast<size_t>(std::min<uint64_t>(offset, size()));
    size_t index = 0;
    uint64_t units = 0;
    while (index < size() && units + units_of(index, unit) <= offset) {
        units += units_of(index, unit);
        ++index;
    }
    return index;
}

size_t character_count(std::string_view text)
{
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char byte) { return !is_continuation_byte(byte); }));
}

}
