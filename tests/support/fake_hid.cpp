/*
 * Plays back scripted HID devices. add() returns the shared script that a test fills and inspects;
 * open_path() finds it by path and wraps it in a handle that takes answers from its reads and
 * appends to its writes. A handle shares ownership of the script, so it keeps working after
 * remove_all().
 */
#include "support/fake_hid.h"

#include <fmt/format.h>

namespace murmaline::testing {

namespace {

// The fake's I/O; the shared mutex guards the script.
class FakeHidHandle final : public speechmike::HidHandle {
public:
    FakeHidHandle(std::shared_ptr<std::mutex> mutex, std::shared_ptr<FakeHidInterface> script)
        : m_mutex(std::move(mutex))
        , m_script(std::move(script))
    {
    }
    // Lowers the count of handles now open; the total in opens stays as it is.
    ~FakeHidHandle() override
    {
        std::lock_guard lock(*m_mutex);
        --m_script->open_handles;
    }

    // Ignores the time-out: with nothing queued it returns an empty report at once. A queued error
    // is passed on like a report.
    std::expected<std::vector<uint8_t>, std::string> read(size_t max_length, std::chrono::milliseconds) override
    {
        std::lock_guard lock(*m_mutex);
        if (m_script->reads.empty())
            return std::vector<uint8_t> {};
        auto answer = std::move(m_script->reads.front());
        m_script->reads.pop_front();
        // The excess is dropped, not kept for the next read: 10 bytes with a limit of 8 lose the
        // last 2.
        if (answer && answer->size() > max_length)
            answer->resize(max_length);
        return answer;
    }

    std::expected<void, std::string> write(std::span<uint8_t const> report) override
    {
        std::lock_guard lock(*m_mutex);
        // The error stays set, so later writes fail as well, and a failed report is not recorded.
        if (m_script->write_error)
            return std::unexpected(*m_script->write_error);
        m_script->writes.emplace_back(report.begin(), report.end());
        return {};
    }

private:
    std::shared_ptr<std::mutex> m_mutex;
    std::shared_ptr<FakeHidInterface> m_script;
};

// One mutex serves the scripts of every interface. Handles share its ownership, so one that
// outlives the static pointer still has a valid mutex to lock.
std::shared_ptr<std::mutex> script_mutex()
{
    static auto mutex = std::make_shared<std::mutex>();
    return mutex;
}

}

std::shared_ptr<FakeHidInterface> FakeHidApi::add(speechmike::HidInterfaceInfo info)
{
    auto script = std::make_shared<FakeHidInterface>();
    script->info = std::move(info);
    std::lock_guard lock(m_mutex);
    m_interfaces.push_back(script);
    return script;
}

void FakeHidApi::remove_all()
{
    std::lock_guard lock(m_mutex);
    m_interfaces.clear();
}

void FakeHidApi::fail_enumeration(std::string message)
{
    std::lock_guard lock(m_mutex);
    m_enumeration_error = std::move(message);
}

std::expected<std::vector<speechmike::HidInterfaceInfo>, std::string> FakeHidApi::enumerate()
{
    std::lock_guard lock(m_mutex);
    // Failed enumerations count too.
    ++m_enumerations;
    if (m_enumeration_error)
        return std::unexpected(*m_enumeration_error);
    std::vector<speechmike::HidInterfaceInfo> result;
    for (auto const& script : m_interfaces)
        result.push_back(script->info);
    return result;
}

std::expected<std::unique_ptr<speechmike::HidHandle>, std::string> FakeHidApi::open_path(std::string const& path)
{
    std::lock_guard lock(m_mutex);
    for (auto const& script : m_interfaces) {
        if (script->info.path != path)
            continue;
        // Taken after m_mutex; code that needs both must keep this order to avoid a deadlock.
        // Handles take only the script mutex.
        std::lock_guard script_lock(*script_mutex());
        if (!script->openable)
            return std::unexpected("Permission denied");
        ++script->opens;
        ++script->open_handles;
        return std::make_unique<FakeHidHandle>(script_mutex(), script);
    }
    return std::unexpected("No such device");
}

int FakeHidApi::enumerations() const
{
    std::lock_guard lock(m_mutex);
    return m_enumerations;
}

speechmike::HidInterfaceInfo hid_interface(uint16_t vendor_id, uint16_t product_id, uint16_t usage_page, int interface_number, std::string path)
{
    speechmike::HidInterfaceInfo info;
    info.vendor_id = vendor_id;
    info.product_id = product_id;
    info.usage_page = usage_page;
    info.interface_number = interface_number;
    info.product = "SpeechMike";
    info.manufacturer = "Speech Processing";
    // An empty path is built from the numbers: 0x1234, 0xab, 0x1 and 2 give
    // "/dev/hidraw-1234-00ab-0001-2". Interfaces with equal numbers need paths of their own, as
    // open_path() stops at the first match.
    info.path = path.empty() ? fmt::format("/dev/hidraw-{:04x}-{:04x}-{:04x}-{}", vendor_id, product_id, usage_page, interface_number) : std::move(path);
    return info;
}

}
