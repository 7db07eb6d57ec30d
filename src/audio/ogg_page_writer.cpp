/*
 * Packs packets into Ogg pages and collects the pages as bytes. Packets are split into segments
 * that gather in a lacing table and a body; a page is written out when the table is full and more
 * must follow, around each header packet, and at the end of the stream. Each flush writes the
 * header with its checksum and resets the page state, while the sequence number runs on. Bytes
 * should be taken after the last packet, since an open page is not yet among them.
 */
#include "audio/ogg_page_writer.h"

#include <array>
#include <utility>

namespace murmaline::audio {

namespace {

constexpr size_t max_segments = 255;
constexpr uint8_t flag_continued = 0x01;
constexpr uint8_t flag_beginning = 0x02;
constexpr uint8_t flag_end = 0x04;

// Entry i is the remainder of byte i placed in the top eight bits, computed bit by bit with the
// highest bit first. This lets the checksum advance a whole byte per lookup.
constexpr std::array<uint32_t, 256> crc_table()
{
    std::array<uint32_t, 256> table {};
    for (uint32_t index = 0; index < 256; ++index) {
        uint32_t value = index << 24;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x80000000u) ? (value << 1) ^ 0x04C11DB7u : value << 1;
        table[index] = value;
    }
    return table;
}

constexpr auto crc_lookup = crc_table();

void put_le(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}

uint32_t ogg_crc(std::span<uint8_t const> bytes)
{
    // Ogg's checksum starts at 0 and has no final inversion, unlike the common CRC-32 of zip
    // files, so a library routine for that one would not match.
    uint32_t crc = 0;
    for (uint8_t byte : bytes)
        crc = (crc << 8) ^ crc_lookup[((crc >> 24) ^ byte) & 0xFF];
    return crc;
}

OggPageWriter::OggPageWriter(uint32_t serial)
    : m_serial(serial)
{
}

void OggPageWriter::write_header_packet(std::span<uint8_t const> packet)
{
    // Flushing before and after gives a header packet pages of its own, with no audio data beside
    // it.
    if (!m_lacing.empty())
        flush_page(PageEnd::Open);
    append_packet(packet, 0);
    flush_page(PageEnd::Open);
}

void OggPageWriter::write_packet(std::span<uint8_t const> packet, int64_t granule)
{
    append_packet(packet, granule);
}

void OggPageWriter::write_last_packet(std::span<uint8_t const> packet, int64_t granule)
{
    append_packet(packet, granule);
    flush_page(PageEnd::EndOfStream);
}

std::vector<uint8_t> OggPageWriter::take_bytes()
{
    return std::exchange(m_output, {});
}

void OggPageWriter::append_packet(std::span<uint8_t const> packet, int64_t granule)
{
    // A packet of n bytes takes n / 255 segments of 255 and one final
    // segment of n % 255 (possibly 0), which marks the packet's end.
    size_t offset = 0;
    while (true) {
        // A full page goes out only when more is to be added, so that the
        // stream's last page is the one that carries the end flag.
        if (m_lacing.size() == max_segments) {
            flush_page(PageEnd::Open);
            // Set after the flush, which clears it. With an offset of 0 the new page starts with a
            // fresh packet and is not a continuation.
            m_page_continues = offset > 0;
        }
        // 600 bytes become segments of 255, 255 and 90; 510 bytes become 255, 255 and 0. An empty
        // packet still takes one segment of 0.
        size_t length = std::min<size_t>(255, packet.size() - offset);
        m_lacing.push_back(static_cast<uint8_t>(length));
        m_body.insert(m_body.end(), packet.begin() + static_cast<std::ptrdiff_t>(offset), packet.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
        if (length < 255)
            break;
    }
    // Assigned only once the packet is complete, so a page flushed midway keeps the position of
    // the last packet that ended on it.
    m_page_granule = granule;
}

void OggPageWriter::flush_page(PageEnd end)
{
    uint8_t flags = 0;
    if (m_page_continues)
        flags |= flag_continued;
    // The sequence number is 0 only for the first page, which alone carries the beginning flag.
    if (m_sequence == 0)
        flags |= flag_beginning;
    if (end == PageEnd::EndOfStream)
        flags |= flag_end;

    size_t const start = m_output.size();
    m_output.insert(m_output.end(), { 'O', 'g', 'g', 'S', 0, flags });
    put_le(m_output, static_cast<uint64_t>(m_page_granule), 8);
    put_le(m_output, m_serial, 4);
    put_le(m_output, m_sequence, 4);
    size_t const crc_offset = m_output.size();
    // The checksum is computed with its own field set to zero, then written over these four bytes.
    put_le(m_output, 0, 4);
    // Fits one byte because append_packet never lets the table grow past 255 entries.
    m_output.push_back(static_cast<uint8_t>(m_lacing.size()));
    m_output.insert(m_output.end(), m_lacing.begin(), m_lacing.end());
    m_output.insert(m_output.end(), m_body.begin(), m_body.end());

    // Covers this page only, from its capture pattern on, not the pages already in the output.
    uint32_t crc = ogg_crc(std::span(m_output).subspan(start));
    for (int i = 0; i < 4; ++i)
        m_output[crc_offset + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));

    ++m_sequence;
    m_lacing.clear();
    m_body.clear();
    // In Ogg, -1 says that no packet ends on the page; it stays if one long packet fills the whole
    // page.
    m_page_granule = -1;
    m_page_continues = false;
}

}
