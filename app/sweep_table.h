// The result of a sweep: a row per finished pass with its values and the
// figures of its replays' summaries, ranked by one figure, as CSV and as a
// page that opens from a file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/sweep_grid.h"

namespace velmora {

struct SweepRow {
    std::size_t pass = 0;                           // from 1, in the grid's order
    std::vector<nlohmann::json> values;             // one per grid parameter
    std::vector<nlohmann::ordered_json> summaries;  // the whole span, or in-sample then out-of-sample
};

struct SweepTable {
    std::vector<std::string> parameters;
    std::vector<std::string> periods;  // none for one span; "in" and "out" with a split
    // Every number, flag or text at the top level of the summaries, in their
    // order: the figures a newer replay adds become columns of their own.
    std::vector<std::string> figures;
    std::vector<SweepRow> rows;  // best first
};

// The rows ranked by figure `rank` of their first summary (in-sample with a
// split), highest first unless `ascending`; rows without that number come
// last, and ties keep the grid's order. With rows, a figure none of them
// has throws std::invalid_argument listing the figures there are.
SweepTable make_sweep_table(const Grid& grid, bool split, std::vector<SweepRow> rows, const std::string& rank,
                            bool ascending);

// rank,pass,<parameters>,<figures>; with a split each figure twice side by
// side, "in.NAME,out.NAME". Numbers as JSON writes them, null as nothing.
std::string sweep_csv(const SweepTable& table);

// The same table as a self-contained HTML page under `heading`.
std::string sweep_html(const SweepTable& table, const std::string& heading);

}  // namespace velmora
