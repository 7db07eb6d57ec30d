/*
 * Picks one of the enumerated HID interfaces and wraps its open handle in a device. Each interface
 * goes through takes_part(), open_path(), interface_score() and probe() in turn, and the best so
 * far keeps its handle open while the loop goes on. Points from the description and from the probe
 * add up in the candidate's score. Without overrides, interfaces with other ids are tried too,
 * because a 10-byte answer can qualify them.
 */
#include "speechmike/speechmike_hid_open.h"

#include "common/log.h"
#include "speechmike/speechmike_reports.h"

#include <fmt/format.h>

namespace murmaline::speechmike {

namespace {

// More than the 10 bytes of a button report, so that a longer report is not cut to 10 and mistaken
// for one.
constexpr size_t probe_length = 64;
constexpr std::chrono::milliseconds probe_timeout { 1 };
constexpr size_t button_report_length = 10;

// An opened interface with its points. It owns the handle, so moving a candidate into the best
// slot passes the handle on and drops the one held there before.
struct Candidate {
    HidInterfaceInfo info;
    std::unique_ptr<HidHandle> handle;
    long read_length = 0; // -1 for a failed probe
    int score = 0;
};

bool ids_match(HidInterfaceInfo const& info, uint16_t vendor_id, uint16_t product_id)
{
    return info.vendor_id == vendor_id && info.product_id == product_id;
}

// Once an override is set, the ids must match as well as each override given; without overrides
// every interface passes.
bool takes_part(HidInterfaceInfo const& info, uint16_t vendor_id, uint16_t product_id, HidOverrides const& overrides)
{
    if (!overrides.any())
        return true;
    if (!ids_match(info, vendor_id, product_id))
        return false;
    if (overrides.usage_page && info.usage_page != *overrides.usage_page)
        return false;
    // The override is widened to int, so a negative interface number equals none.
    if (overrides.interface_number && info.interface_number != static_cast<int>(*overrides.interface_number))
        return false;
    return true;
}

// One short read: the button interface answers with a 10-byte report.
void probe(Candidate& candidate)
{
    auto bytes = candidate.handle->read(probe_length, probe_timeout);
    // A failed probe costs no points, and an interface with matching ids stays in the running.
    if (!bytes) {
        candidate.read_length = -1;
        return;
    }
    candidate.read_length = static_cast<long>(bytes->size());
    if (bytes->size() == button_report_length)
        candidate.score += 30;
    else if (!bytes->empty())
        candidate.score += 5;
}

void trace_enumeration(HidTrace const& trace, std::vector<HidInterfaceInfo> const& interfaces)
{
    if (!trace.enabled())
        return;
    for (auto const& info : interfaces)
        trace.write(TraceWriter::DeviceOpen,
            fmt::format("HID device vid=0x{:04x} pid=0x{:04x} product={} manufacturer={} usage={} usage_page={} interface={}",
                info.vendor_id, info.product_id, info.product, info.manufacturer, info.usage, info.usage_page, info.interface_number));
}

std::string describe(std::string_view what, Candidate const& candidate)
{
    return fmt::format("{} vid=0x{:04x} pid=0x{:04x} usage_page=0x{:04x} interface={} read_len={} score={}", what,
        candidate.info.vendor_id, candidate.info.product_id, candidate.info.usage_page, candidate.info.interface_number,
        candidate.read_length, candidate.score);
}

// Overrides that lead to no device are warned about on each attempt, a plain failure only while
// tracing is on.
void report_not_found(HidTrace const& trace, HidOverrides const& overrides)
{
    if (overrides.any()) {
        constexpr std::string_view text = "SpeechMike HID override specified but no matching device found";
        logging::warn(logging::Target::SpeechMikeRealDevice, "{}", text);
        trace.append(text);
    } else if (trace.enabled()) {
        constexpr std::string_view text = "SpeechMike HID open failed: no suitable HID interface found";
        logging::warn(logging::Target::SpeechMikeRealDevice, "{}", text);
        trace.append(text);
    }
}

}

// Matching ids (100) and usage page 0xFF80 (50 + 80) give 230 points, and a 10-byte probe answer
// later raises that to 260. An override match is worth 1000, more than all the other points
// together.
int interface_score(HidInterfaceInfo const& info, uint16_t vendor_id, uint16_t product_id, HidOverrides const& overrides)
{
    int score = 0;
    if (ids_match(info, vendor_id, product_id))
        score += 100;
    if (overrides.usage_page && info.usage_page == *overrides.usage_page)
        score += 1000;
    if (overrides.interface_number && info.interface_number == static_cast<int>(*overrides.interface_number))
        score += 1000;
    // The mask catches the vendor-defined usage pages, 0xFF00 to 0xFFFF.
    if ((info.usage_page & 0xFF00) == 0xFF00) {
        score += 50;
        if (info.usage_page == 0xFF80)
            score += 80;
    }
    // 0x000C is the HID consumer page and 0x0001 below is the generic desktop page; both rank
    // under the vendor-defined ones.
    if (info.usage_page == 0x000C)
        score += 20;
    if (info.usage_page == 0x0001)
        score += 10;
    return score;
}

std::expected<std::shared_ptr<RealSpeechMikeDevice>, SpeechMikeError> open_speechmike_hid(HidOpenContext const& context, uint16_t vendor_id, uint16_t product_id)
{
    auto interfaces = context.hid.enumerate();
    if (!interfaces)
        return std::unexpected(SpeechMikeError::device_unavailable());
    trace_enumeration(context.trace, *interfaces);

    // A value that does not parse counts as unset, so a lone mistyped override leaves every
    // interface in the search.
    HidOverrides overrides {
        parse_u16_env(context.env, "MURMALINE_SPEECHMIKE_USAGE_PAGE"),
        parse_u16_env(context.env, "MURMALINE_SPEECHMIKE_INTERFACE"),
    };
    std::optional<Candidate> best;
    for (auto const& info : *interfaces) {
        if (!takes_part(info, vendor_id, product_id, overrides))
            continue;
        auto handle = context.hid.open_path(info.path);
        // An interface that cannot be opened is passed over, so that it does not end the search
        // for the others.
        if (!handle)
            continue;
        Candidate candidate { info, std::move(*handle), 0, interface_score(info, vendor_id, product_id, overrides) };
        probe(candidate);
        // Matching ids qualify an interface whatever the probe gave; other ids need a 10-byte
        // answer. Such a foreign interface on page 0x0001 has 10 + 30 = 40 points and loses to one
        // with matching ids, which has at least 100.
        bool keep = ids_match(info, vendor_id, product_id) || candidate.read_length == static_cast<long>(button_report_length);
        // Traced before the choice, so that dropped candidates show up too.
        context.trace.write(TraceWriter::DeviceOpen, describe("HID candidate", candidate));
        // A dropped candidate closes its handle as it goes out of scope.
        if (keep && (!best || candidate.score > best->score))
            best = std::move(candidate);
    }
    if (!best) {
        report_not_found(context.trace, overrides);
        return std::unexpected(SpeechMikeError::device_unavailable());
    }
    std::string selected = describe("SpeechMike HID selected", *best);
    logging::info(logging::Target::SpeechMikeRealDevice, "{}", selected);
    context.trace.append(selected);
    // The handle opened for the probe becomes the device's own; the interface is not opened a
    // second time.
    return std::make_shared<RealSpeechMikeDevice>(std::move(best->handle));
}

}
