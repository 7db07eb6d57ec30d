// Upload of one recording: our client (transcribe_upload, the bytes in
// memory) against the curl command sending the same file as the same form
// to the same local service in the same run. Each round times a batch of
// uploads on either side, in turn: ours in a loop, curl as one process
// making the whole batch (so its process start is shared out, and both
// sides reuse their connection). Prints the median of the rounds' means.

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

    int const batch = smoke ? 2 : 5;
    std::vector<std::string> upload { "-s", "-f", "-o", "/dev/null", "-H", "x-api-key: bench-key", "-F", "file=@" + path.string() + ";type=audio/ogg", "-F",
        "profile_id=1", url };
    std::vector<double> ours, reference;
    for (int i = 0; i < runs + 1; ++i) {
        double our_time = time_of([&] {
            for (int k = 0; k < batch; ++k)
                if (!transcribe_upload(client, env, audio, "recording.ogg", 1, std::nullopt, std::nullopt))
                    return false;
            return true;
        });
        double curl_time = curl_upload_ms(upload, batch);
        size_t received = service.requests("POST", "/transcriptions").size();
        service.clear_requests();
        if (our_time < 0 || curl_time < 0 || received != static_cast<size_t>(2 * batch)) {
            fmt::print(stderr, "upload: a run failed (ours={}, curl={}, requests={})\n", our_time, curl_time, received);
            return 1;
        }
        // The first round warms both up and is not counted.
        if (i == 0)
            continue;
        ours.push_back(our_time / batch);
        reference.push_back(curl_time);
    }
    double ours_ms = median(ours);
    double reference_ms = median(reference);
    fmt::print("upload ratio={:.2f} ours={:.1f}ms reference={:.1f}ms bytes={} runs={}x{}\n", ours_ms / reference_ms, ours_ms, reference_ms, size, runs, batch);
    return 0;
}
