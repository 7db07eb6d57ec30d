#pragma once

// The `updater_download_event` payloads of one package download:
//   {"event":"Started","data":{"contentLength":N|null}} before the first chunk,
//   {"event":"Progress","data":{"chunkLength":N}} for each chunk,
//   {"event":"Finished"} when the body is complete.

#include "common/json.h"
#include "updates/updater.h"

#include <functional>

namespace murmaline::updater {

inline constexpr char const* download_event_name = "updater_download_event";

class DownloadEventEmitter {
public:
    explicit DownloadEventEmitter(std::function<void(OrderedJson const&)> emit)
        : m_emit(std::move(emit))
    {
    }

    // Callbacks that emit through this object; it must outlive the download.
    DownloadProgress progress();

private:
    // A failed emission never stops the download.
    void emit(OrderedJson const& payload) const;

    std::function<void(OrderedJson const&)> m_emit;
    bool m_started = false;
};

}
