#include "app/sweep_table.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "app/csv_field.h"
#include "web/page_template.h"

namespace velmora {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::vector<std::string> figures_of(const std::vector<SweepRow>& rows)
{
    std::vector<std::string> names;
    for (const auto& row : rows)
        for (const auto& summary : row.summaries)
            for (const auto& [key, value] : summary.items())
                if (value.is_primitive() && std::find(names.begin(), names.end(), key) == names.end())
                    names.push_back(key);
    return names;
}

const ordered_json* rank_value(const SweepRow& row, const std::string& rank)
{
    if (row.summaries.empty()) return nullptr;
    const auto it = row.summaries.front().find(rank);
    return it != row.summaries.front().end() && it->is_number() ? &*it : nullptr;
}

// The heading of each column and its cell in each row.
struct Columns {
    std::vector<std::string> headings;
    std::vector<std::vector<std::string>> cells;  // per row, as text
};

std::string figure_text(const ordered_json& summary, const std::string& figure)
{
    const auto it = summary.find(figure);
    if (it == summary.end() || it->is_null()) return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

Columns columns_of(const SweepTable& t)
{
    Columns c;
    c.headings = {"rank", "pass"};
    c.headings.insert(c.headings.end(), t.parameters.begin(), t.parameters.end());
    for (const auto& figure : t.figures) {
        if (t.periods.empty()) c.headings.push_back(figure);
        for (const auto& period : t.periods) c.headings.push_back(period + "." + figure);
    }
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        const SweepRow& row = t.rows[r];
        std::vector<std::string> cells = {std::to_string(r + 1), std::to_string(row.pass)};
        for (const auto& value : row.values) cells.push_back(value_text(value));
        for (const auto& figure : t.figures)
            for (const auto& summary : row.summaries) cells.push_back(figure_text(summary, figure));
        c.cells.push_back(std::move(cells));
    }
    return c;
}

}  // namespace

SweepTable make_sweep_table(const Grid& grid, bool split, std::vector<SweepRow> rows, const std::string& rank,
                            bool ascending)
{
    SweepTable t;
    for (const auto& p : grid) t.parameters.push_back(p.name);
    if (split) t.periods = {"in", "out"};
    t.figures = figures_of(rows);
    if (!rows.empty() && std::find(t.figures.begin(), t.figures.end(), rank) == t.figures.end())
        throw std::invalid_argument(
            fmt::format("--rank: the summaries have no figure {}; they have {}", rank, fmt::join(t.figures, ", ")));
    std::stable_sort(rows.begin(), rows.end(), [&](const SweepRow& a, const SweepRow& b) {
        const ordered_json* x = rank_value(a, rank);
        const ordered_json* y = rank_value(b, rank);
        if (!x || !y) return x && !y;
        return ascending ? x->get<double>() < y->get<double>() : x->get<double>() > y->get<double>();
    });
    t.rows = std::move(rows);
    return t;
}

std::string sweep_csv(const SweepTable& table)
{
    const Columns c = columns_of(table);
    std::string out;
    const auto line = [&](const std::vector<std::string>& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + csv_field(fields[i]);
        out += '\n';
    };
    line(c.headings);
    for (const auto& cells : c.cells) line(cells);
    return out;
}

std::string sweep_html(const SweepTable& table, const std::string& heading)
{
    const Columns c = columns_of(table);
    std::string out = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<title>Sweep</title>
<style>
body { font: 14px system-ui, sans-serif; margin: 1.5em; color: #222; }
table { border-collapse: collapse; }
th, td { padding: 0.25em 0.6em; border-bottom: 1px solid #ddd; text-align: right; white-space: nowrap; }
th { background: #f4f4f4; position: sticky; top: 0; }
tbody tr:first-child { background: #eaf7ee; }
</style>
</head>
<body>
)";
    out += "<h1>Sweep</h1>\n<p>" + web::escape_html(heading) + "</p>\n<table>\n<thead><tr>";
    for (const auto& h : c.headings) out += "<th>" + web::escape_html(h) + "</th>";
    out += "</tr></thead>\n<tbody>\n";
    for (const auto& cells : c.cells) {
        out += "<tr>";
        for (const auto& cell : cells) out += "<td>" + web::escape_html(cell) + "</td>";
        out += "</tr>\n";
    }
    return out + "</tbody>\n</table>\n</body>\n</html>\n";
}

}  // namespace velmora
