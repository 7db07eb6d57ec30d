/*
 * Writes HID trace lines with control characters escaped; write() sends a line to the log and
 * then, through append(), to the file.
 */
#include "speechmike/hid_trace.h"

#include "common/log.h"
#include "common/private_file.h"
#include "common/text.h"

namespace murmaline::speechmike {

bool HidTrace::enabled() const
{
    return m_env.switch_on("MURMALINE_HID_TRACE");
}

void HidTrace::write(TraceWriter writer, std::string_view line) const
{
    if (!enabled())
        return;
    std::string escaped = common::escape_control_characters(line);
    if (writer == TraceWriter::DeviceOpen)
        logging::info(logging::Target::SpeechMikeRealDevice, "{}", escaped);
    else
        logging::debug(logging::Target::SpeechMike, "{}", escaped);
    // The raw line is passed on, because append() escapes it itself and escaped text would be
    // escaped twice.
    append(line);
}

void HidTrace::append(std::string_view line) const
{
    if (!enabled() || !m_log_dir)
        return;
    // The file is opened anew for each line, so no descriptor is held between calls.
    auto fd = common::open_private_append(*m_log_dir / hid_trace_file_name, common::NoFollow::Yes);
    if (!fd)
        return; // The trace is a debugging aid; losing a line must not disturb the device.
    common::UniqueFd file(*fd);
    common::write_all(file.get(), common::escape_control_characters(line) + "\n");
}

}
