#include "updates/download_events.h"

namespace murmaline::updater {

DownloadProgress DownloadEventEmitter::progress()
{
    DownloadProgress progress;
    progress.on_chunk = [this](uint64_t chunk_length, std::optional<uint64_t> content_length) {
        if (!m_started) {
            m_started = true;
            OrderedJson data = OrderedJson::object();
            data["contentLength"] = common::json_or_null<OrderedJson>(content_length);
            emit(OrderedJson { { "event", "Started" }, { "data", data } });
        }
        emit(OrderedJson { { "event", "Progress" }, { "data", OrderedJson { { "chunkLength", chunk_length } } } });
    };
    progress.on_finished = [this] { emit(OrderedJson { { "event", "Finished" } }); };
    return progress;
}

void DownloadEventEmitter::emit(OrderedJson const& payload) const
{
    // Calling an empty function would throw, so a missing receiver just drops the event.
    if (!m_emit)
        return;
    try {
        m_emit(payload);
    } catch (...) {
        // The download goes on; the front end sees the result at the end.
    }
}

}
