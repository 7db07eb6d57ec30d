/*
 * Builds one request line at a time from a single random engine, so the same seed and the same
 * order of calls repeat the same lines with a given standard library. next_line() chooses between
 * a generated request, a damaged copy of one and raw bytes, then enforces the rules that hold for
 * all three. Every choice goes through below(), so adding or reordering draws changes what an
 * existing seed produces.
 */
#include "support/request_fuzzer.h"

#include "support/deep_json.h"

#include <limits>

namespace murmaline::testing {

std::vector<std::string> const& RequestFuzzer::argument_names()
{
    // The position in this list is what gets drawn, so inserting or reordering names also changes
    // the lines of a known seed.
    static std::vector<std::string> const names {
        "action", "allowDowngrades", "assetId", "baseUrl", "channel", "channels", "code", "combination", "config", "confirmed", "content",
        "correctedText", "device", "deviceId", "deviceLabel", "email", "enabled", "filePath", "filename", "filters", "html", "htmlBody", "ids",
        "input", "itemId", "kind", "locale", "macroId", "mapping", "mask", "mockText", "mode", "name", "originalTextSnippet", "path",
        "plainText", "platform", "profileId", "reportId", "sampleRate", "scope", "section", "settings", "slug", "status", "subject",
        "templateId", "termId", "text", "title", "triggers", "url", "userCorrectionComment", "value", "values", "visible", "zipPath",
    };
    return names;
}

RequestFuzzer::RequestFuzzer(uint64_t seed, std::vector<std::string> commands)
    : m_random(seed)
    , m_commands(std::move(commands))
{
}

size_t RequestFuzzer::below(size_t bound)
{
    // A bound of 0 would make bound - 1 wrap around to the largest size_t, so it answers 0 without
    // drawing.
    return bound == 0 ? 0 : std::uniform_int_distribution<size_t>(0, bound - 1)(m_random);
}

std::string RequestFuzzer::text()
{
    static char const* const samples[] = { "", " ", "main", "badge", "x", "..", "/", "/etc/passwd", "../../x", "a\tb", "é", "日本", "\u202e",
        "null", "true", "0", "-1", "1e999", "%s%n", "\\", "\"", "<script>", "2024-01-01", "2024-13-45T25:61:61Z" };
    if (below(4) == 0) {
        std::string random(below(40), ' ');
        // Printable ASCII only: ' ' is 32 and below(95) adds at most 94, which ends at 126, '~'.
        for (auto& c : random)
            c = static_cast<char>(' ' + below(95));
        return random;
    }
    return samples[below(std::size(samples))];
}

Json RequestFuzzer::value(int depth)
{
    // Cases 9 to 11 nest, and past depth 3 they cannot be drawn, which ends the recursion. A list
    // at depth 3 therefore holds only plain values.
    switch (below(depth > 3 ? 9 : 12)) {
    case 0:
        return nullptr;
    case 1:
        return below(2) == 0;
    case 2: {
        static int64_t const integers[] = { 0, 1, -1, 7, 255, 256, 65535, 65536, 4294967295LL, 4294967296LL, std::numeric_limits<int64_t>::min(),
            std::numeric_limits<int64_t>::max() };
        return integers[below(std::size(integers))];
    }
    case 3:
        return std::numeric_limits<uint64_t>::max();
    case 4: {
        static double const numbers[] = { 0.5, -0.0, 1e308, -1e-308, 3.0, 44100.0 };
        return numbers[below(std::size(numbers))];
    }
    case 5:
    case 6:
    case 7:
        return text();
    case 8:
        return static_cast<int64_t>(below(100));
    case 9: {
        Json list = Json::array();
        for (size_t i = below(4); i > 0; --i)
            list.push_back(value(depth + 1));
        return list;
    }
    default: {
        Json object = Json::object();
        // Draws up to three members; a repeated key overwrites the earlier one, so the object may
        // end up smaller.
        for (size_t i = below(4); i > 0; --i)
            object[below(2) ? argument_names()[below(argument_names().size())] : text()] = value(depth + 1);
        return object;
    }
    }
}

std::string RequestFuzzer::request_line()
{
    Json request = Json::object();
    // One request in six has no id, one has an id of any type, and the other four have a plain
    // number.
    switch (below(6)) {
    case 0:
        break;
    case 1:
        request["id"] = value(2);
        break;
    default:
        request["id"] = static_cast<int64_t>(below(1'000'000));
    }
    // The command list must not be empty: below(0) answers 0, which would index past its end.
    if (below(20) != 0)
        request["cmd"] = below(12) == 0 ? value(2) : Json(m_commands[below(m_commands.size())]);
    if (below(10) != 0) {
        Json args = Json::object();
        for (size_t i = below(5); i > 0; --i)
            args[argument_names()[below(argument_names().size())]] = value();
        // One time in fifteen the arguments are replaced by any value, so they need not be an
        // object.
        request["args"] = below(15) == 0 ? value() : args;
    }
    if (below(5) == 0)
        request["window"] = below(2) ? Json(text()) : value();
    std::string line = request.dump();
    // Now and then the request carries nesting past any reasonable depth.
    if (below(40) == 0) {
        std::string deep = nested_json(below(2) ? 300 : 100'000, below(2) ? Nesting::Arrays : Nesting::Objects);
        // Index 1 is just behind the opening brace. The nesting is spliced in as text, so no deep
        // Json value has to be built or dumped here.
        line.insert(1, R"("deep":)" + deep + ",");
    }
    return line;
}

std::string RequestFuzzer::mutated(std::string line)
{
    // Makes one to four edits, but stops once the line is empty, since there is no position left
    // to pick.
    for (size_t edits = 1 + below(4); edits > 0 && !line.empty(); --edits) {
        size_t at = below(line.size());
        static char const specials[] = { '{', '}', '[', ']', '"', ':', ',', '\\', '\0', '\r', '\x7f', '\xc3', '\xff', '0', 'e', '-' };
        switch (below(4)) {
        case 0:
            line[at] = specials[below(sizeof specials)];
            break;
        case 1:
            line.insert(at, 1, specials[below(sizeof specials)]);
            break;
        case 2:
            line.erase(at, 1 + below(8));
            break;
        default:
            // Cuts the line off at the chosen position; position 0 empties it.
            line.resize(at);
        }
    }
    return line;
}

std::string RequestFuzzer::noise()
{
    std::string bytes(1 + below(200), '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(below(256));
    return bytes;
}

std::string RequestFuzzer::next_line()
{
    std::string line;
    switch (below(10)) {
    case 0:
        line = noise();
        break;
    case 1:
    case 2:
    case 3:
        line = mutated(request_line());
        break;
    default:
        line = request_line();
    }
    // Noise can contain newlines, which would split one request into two. Replacing them keeps the
    // length unchanged.
    for (auto& c : line)
        if (c == '\n')
            c = ' ';
    // Comes last because mutated() may have erased everything.
    if (line.empty())
        line = "x";
    return line;
}

}
