// Upload of one recording: our client (transcribe_upload, the bytes in
// memory) against the curl command sending the same file as the same form
// to the same local service in the same run. Prints the median of each.

#include "backend/transcription_upload.h"
#include "support/bench_timing.h"
#include "support/local_service.h"
#include "support/temp_dir.h"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

using namespace murmaline;
using namespace murmaline::testing;

int main()
{
    bool smoke = std::getenv("MURMALINE_BENCH_SMOKE") != nullptr;
    size_t size = smoke ? 1024 * 1024 : 10 * 1024 * 1024;
    int runs = smoke ? 2 : 15;

    std::vector<uint8_t> audio(size);
    std::mt19937 random(7);
    for (auto& byte : audio)
        byte = static_cast<uint8_t>(random());
    TempDir dir;
    auto path = dir / "recording.ogg";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(audio.data()), static_cast<std::streamsize>(audio.size()));

    LocalService service;
    service.on("POST", "/transcriptions", ScriptedAnswer::json({ { "text", "ok" } }));
    auto client = backend::backend_client_new(service.url(), "bench-key");
    common::MapEnv env;
    std::string url = service.url() + "/transcriptions";

    std::vector<double> ours, reference;
    for (int i = 0; i < runs + 1; ++i) {
        double our_time = time_of([&] { return transcribe_upload(client, env, audio, "recording.ogg", 1, std::nullopt, std::nullopt).has_value(); });
        double curl_time = time_of([&] {
            return run_command({ "curl", "-s", "-f", "-o", "/dev/null", "-H", "x-api-key: bench-key", "-F", "file=@" + path.string() + ";type=audio/ogg", "-F", "profile_id=1", url });
        });
        service.clear_requests();
        if (our_time < 0 || curl_time < 0) {
            fmt::print(stderr, "upload: a run failed (ours={}, curl={})\n", our_time, curl_time);
            return 1;
        }
        // The first round warms both up and is not counted.
        if (i == 0)
            continue;
        ours.push_back(our_time);
        reference.push_back(curl_time);
    }
    double ours_ms = median(ours);
    double reference_ms = median(reference);
    fmt::print("upload ratio={:.2f} ours={:.1f}ms reference={:.1f}ms bytes={} runs={}\n", ours_ms / reference_ms, ours_ms, reference_ms, size, runs);
    return 0;
}
