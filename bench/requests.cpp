// Small JSON requests through one client: 200 sequential GETs, their median
// latency and the connections the service accepted (1 when the connection is
// reused). The reference is the test server library's own keep-alive client
// doing the same requests to the same service in the same run.

#include "backend/backend_request.h"
#include "support/bench_timing.h"
#include "support/local_service.h"

#include <fmt/format.h>
#include <httplib.h>

#include <cstdlib>
#include <vector>

using namespace murmaline;
using namespace murmaline::testing;

namespace {

template<typename F>
std::vector<double> latencies(int count, F&& request)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        double time = time_of<std::micro>(request);
        if (time < 0)
            return {};
        times.push_back(time);
    }
    return times;
}

}

int main()
{
    int count = std::getenv("MURMALINE_BENCH_SMOKE") ? 20 : 200;
    Json answer { { "version", "2.4.0" }, { "build", "bench" } };

    LocalService ours_service;
    ours_service.on("GET", "/version", ScriptedAnswer::json(answer));
    auto client = backend::backend_client_new(ours_service.url(), "bench-key");
    auto ours = latencies(count, [&] { return backend::backend_json_request(client, backend::HttpMethod::Get, "/version").has_value(); });

    LocalService reference_service;
    reference_service.on("GET", "/version", ScriptedAnswer::json(answer));
    httplib::Client reference_client("127.0.0.1", reference_service.port());
    reference_client.set_keep_alive(true);
    auto reference = latencies(count, [&] {
        auto result = reference_client.Get("/version", { { "x-api-key", "bench-key" } });
        return result && result->status == 200 && !Json::parse(result->body, nullptr, false).is_discarded();
    });

    if (ours.empty() || reference.empty()) {
        fmt::print(stderr, "requests: a request failed\n");
        return 1;
    }
    double ours_us = median(ours);
    double reference_us = median(reference);
    fmt::print("requests ratio={:.2f} ours={:.0f}us reference={:.0f}us connections={} requests={}\n", ours_us / reference_us, ours_us, reference_us,
        ours_service.accepted_connections(), count);
    return 0;
}
