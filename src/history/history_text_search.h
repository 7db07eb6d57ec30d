#pragma once

// Narrowing a text search through the trigram index. The list's filter is
// `LIKE '%term%'` on three columns, with `%` and `_` in the term acting as
// wildcards and ASCII case ignored; every row it matches holds, in one of
// those columns, each run of the term between wildcards, and so every
// trigram of those runs. The index finds the rows that hold all of these
// trigrams: a superset of the matches, to which the list still applies its
// LIKE.

#include "history/sqlite_database.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::history {

// The index query for the term: every distinct trigram (three characters,
// counted as code points as the tokenizer counts them) of the runs between
// wildcards, each quoted, all required. None when no run has three
// characters, or when the term is not valid UTF-8 or holds a NUL (LIKE
// stops reading there): the search must then scan.
std::optional<std::string> trigram_query(std::string_view term);

struct CandidateLimits {
    // More candidates than this: the term is common, and the list, which
    // walks the rows newest first and stops at a full page, is fast anyway.
    size_t max_rows = 5000;
    // A lookup that takes longer is abandoned for the scan.
    std::chrono::milliseconds budget { 40 };
};

// The ids of the rows that can match the term, as a JSON array, when the
// index is complete and answers within the limits; none when the search
// must scan. A failing lookup is logged and also answered by the scan.
std::optional<std::string> text_search_candidates(SqliteDatabase& database, std::string_view term, CandidateLimits const& limits = {});

}
