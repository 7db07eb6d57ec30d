// The HID port over hidapi's hidraw backend. Device strings come as wide
// text and are turned into UTF-8 here; every hidapi object has an owner that
// frees it on every path.

#include "speechmike/hid_port.h"

#include <hidapi/hidapi.h>

#include <memory>
#include <mutex>

namespace murmaline::speechmike {

namespace {

// Wide text (UTF-32 on Linux) to UTF-8; invalid code points become U+FFFD.
std::string utf8_from_wide(wchar_t const* text)
{
    // A null pointer gives an empty string, so device fields without text need no check by the
    // caller.
    std::string result;
    if (!text)
        return result;
    for (; *text; ++text) {
        // The cast turns a negative wchar_t into a very large number, which the range check below
        // then catches.
        auto code = static_cast<uint32_t>(*text);
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            code = 0xFFFD;
        if (code < 0x80) {
            result += static_cast<char>(code);
        } else if (code < 0x800) {
            // The leading byte carries the high bits and each following byte six more: U+00E9
            // gives C0 | 3 = C3 and 80 | 29 = A9.
            result += static_cast<char>(0xC0 | (code >> 6));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            // Replaced code points end up here too: FFFD becomes EF BF BD.
            result += static_cast<char>(0xE0 | (code >> 12));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            // Four bytes for codes from 10000 up: U+1F3A4 becomes F0 9F 8E A4.
            result += static_cast<char>(0xF0 | (code >> 18));
            result += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return result;
}

// A null device asks hidapi for its general error, which is needed when no device was opened. With
// a non-empty fallback the result is never empty, and initialize() depends on that.
std::string error_text(hid_device* device, std::string_view fallback)
{
    std::string text = utf8_from_wide(hid_error(device));
    return text.empty() ? std::string(fallback) : text;
}

// unique_ptr calls this for non-null handles only, so a failed open closes nothing.
struct DeviceCloser {
    void operator()(hid_device* device) const { hid_close(device); }
};
using DeviceOwner = std::unique_ptr<hid_device, DeviceCloser>;

// Frees the whole linked list from its head, so only the first element may have an owner.
struct EnumerationFreer {
    void operator()(hid_device_info* list) const { hid_free_enumeration(list); }
};
using EnumerationOwner = std::unique_ptr<hid_device_info, EnumerationFreer>;

class HidapiHandle final : public HidHandle {
public:
    explicit HidapiHandle(DeviceOwner device)
        : m_device(std::move(device))
    {
    }

    std::expected<std::vector<uint8_t>, std::string> read(size_t max_length, std::chrono::milliseconds timeout) override
    {
        // The buffer is sized for the largest report wanted and then cut to the bytes received. A
        // time-out gives a count of 0, so the caller gets an empty vector and not an error.
        std::vector<uint8_t> buffer(max_length);
        int count = hid_read_timeout(m_device.get(), buffer.data(), buffer.size(), static_cast<int>(timeout.count()));
        if (count < 0)
            return std::unexpected(error_text(m_device.get(), "read failed"));
        buffer.resize(static_cast<size_t>(count));
        return buffer;
    }

    std::expected<void, std::string> write(std::span<uint8_t const> report) override
    {
        // The report is passed on unchanged; hidapi takes its first byte as the report number, so
        // the caller must include it.
        if (hid_write(m_device.get(), report.data(), report.size()) < 0)
            return std::unexpected(error_text(m_device.get(), "write failed"));
        return {};
    }

private:
    DeviceOwner m_device;
};

class HidapiApi final : public HidApi {
public:
    std::expected<std::vector<HidInterfaceInfo>, std::string> enumerate() override
    {
        if (auto ready = initialize(); !ready)
            return std::unexpected(ready.error());
        // No list means no device (or a failure the layer cannot tell apart).
        EnumerationOwner list(hid_enumerate(0, 0));
        std::vector<HidInterfaceInfo> result;
        for (hid_device_info const* info = list.get(); info; info = info->next) {
            // Strings are copied into the result, because the list and its text are freed when
            // this method returns. Missing text or a missing path becomes an empty string.
            result.push_back({
                info->vendor_id,
                info->product_id,
                info->usage,
                info->usage_page,
                info->interface_number,
                utf8_from_wide(info->product_string),
                utf8_from_wide(info->manufacturer_string),
                info->path ? info->path : "",
            });
        }
        return result;
    }

    std::expected<std::unique_ptr<HidHandle>, std::string> open_path(std::string const& path) override
    {
        if (auto ready = initialize(); !ready)
            return std::unexpected(ready.error());
        DeviceOwner device(hid_open_path(path.c_str()));
        // No device exists to ask after a failed open, so the reason comes from hidapi's general
        // error.
        if (!device)
            return std::unexpected(error_text(nullptr, "open failed"));
        // Ownership moves into the handle, which closes the device when it is destroyed.
        return std::make_unique<HidapiHandle>(std::move(device));
    }

private:
    std::expected<void, std::string> initialize()
    {
        // hid_init runs once even when several threads arrive together; the others wait for its
        // result. A failure is stored and returned again on later calls, without another attempt.
        std::call_once(m_once, [this] {
            if (hid_init() != 0)
                m_init_error = error_text(nullptr, "hid_init failed");
        });
        // An empty text means success, so a failure must always leave some text here; the fallback
        // above ensures it.
        if (!m_init_error.empty())
            return std::unexpected(m_init_error);
        return {};
    }

    std::once_flag m_once;
    std::string m_init_error;
};

}

HidApi& system_hid_api()
{
    // One instance for the process, so the once-only initialisation is shared by all users of the
    // port.
    static HidapiApi api;
    return api;
}

}
