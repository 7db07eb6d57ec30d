/*
 * Turns a stopped capture into the JSON object that the stop command answers with.
 */
#include "audio/audio_capture_result.h"

namespace murmaline::audio {

OrderedJson to_json(AudioCaptureResult const& result)
{
    OrderedJson json = OrderedJson::object();
    // OrderedJson keeps insertion order, so the order of these assignments is the output order.
    json["audio"] = result.audio;
    json["duration_secs"] = result.duration_secs;
    json["sample_rate"] = result.sample_rate;
    json["channels"] = result.channels;
    json["sample_count"] = result.sample_count;
    json["format"] = audio_format_name(result.format);
    json["level"] = result.level ? to_json(*result.level) : OrderedJson(nullptr);
    json["device_name"] = common::json_or_null<OrderedJson>(result.device_name);
    return json;
}

}
