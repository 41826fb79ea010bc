/*
 * Reads a text file of bars into a CandleSeries and stops at the first fault with the file and
 * line. The whole file is loaded and decoded, the header selects one of two layouts, and
 * read_header maps the known columns to their positions. Each later non-blank line is split,
 * checked for its field count and read through a RowReader, and its time must come after the
 * previous bar's. The position map and the count check together keep field lookups in range, so
 * they have to come before any value is read.
 */
#include "app/bar_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "app/start_time.h"
#include "app/text_encoding.h"
#include "sim/csv_bars.h"
#include "sim/csv_text.h"

namespace velmora {
namespace {

using sim::fail_at;
using sim::parse_whole;
using sim::shown_field;
using sim::trim_field;

// 1970 … 2099: any market data fits, and later time arithmetic cannot overflow.
constexpr std::int64_t kLatestTime = 4102444800;
// Volumes and spreads beyond this are garbage, and sums of them stay within 64 bits.
constexpr double kLargestCount = 1e14;

// The values index the arrays of both layouts and the position map, so a new column needs an entry
// at the same place in each list. kColumns stays last because it serves as the count.
enum Column { kTime, kDate, kOpen, kHigh, kLow, kClose, kTickVolume, kSpread, kRealVolume, kColumns };

// How one form of the file spells its columns; an empty name is a column the
// form does not have.
struct Layout {
    char separator;
    // Compared without regard to case, but quoted in error messages as spelled here.
    std::array<std::string_view, kColumns> names;
    std::array<bool, kColumns> required;
};

// The empty date name keeps where[kDate] at -1, which is how RowReader::time recognises this form.
constexpr Layout kCommaLayout{
    ',',
    {"time", "", "open", "high", "low", "close", "tick_volume", "spread", "real_volume"},
    {true, false, true, true, true, true, false, false, false},
};

// The terminal's history export; its daily form has no <TIME>.
constexpr Layout kExportLayout{
    '\t',
    {"<TIME>", "<DATE>", "<OPEN>", "<HIGH>", "<LOW>", "<CLOSE>", "<TICKVOL>", "<SPREAD>", "<VOL>"},
    {false, true, true, true, true, true, false, false, false},
};

// The views point into line, so its text must outlive them. Empty fields are kept: "1,,2" gives
// three fields, a trailing separator adds an empty one, and an empty line gives one.
std::vector<std::string_view> split_fields(std::string_view line, char separator)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const auto at = line.find(separator);
        fields.push_back(trim_field(line.substr(0, at)));
        if (at == std::string_view::npos) return fields;
        line.remove_prefix(at + 1);
    }
}

// Gives typed access to the fields of one row and adds path and line to errors. It keeps
// references to what it is given, so it is meant to live no longer than the row being read.
class RowReader {
public:
    RowReader(const std::string& path, int line, const Layout& layout, const std::vector<std::string_view>& fields,
              const std::array<int, kColumns>& where)
        : path_(path), line_(line), layout_(layout), fields_(fields), where_(where)
    {
    }

    double price(Column c) const
    {
        double v = 0;
        if (!parse_whole(field(c), v))
            fail_at(path_, line_, fmt::format("{} '{}' is not a number", name(c), shown_field(field(c))));
        // Text that parses to an infinity or a NaN is refused here, so such values do not reach
        // the calculations.
        if (!std::isfinite(v))
            fail_at(path_, line_, fmt::format("{} '{}' is not a finite number", name(c), shown_field(field(c))));
        return v;
    }

    // A volume or spread: a whole number ≥ 0, also when written as "12.0";
    // 0 when the file has no such column.
    std::int64_t count(Column c) const
    {
        // Must come before field(), which would turn the -1 of an absent column into a huge index.
        if (where_[c] < 0) return 0;
        double v = 0;
        // "12.0" passes as 12, while "12.5" and "-1" fail. The upper limit lies far below the
        // 64-bit maximum, so the cast cannot overflow, and whole numbers up to it are exact in a
        // double.
        if (!parse_whole(field(c), v) || !std::isfinite(v) || v < 0 || v > kLargestCount || std::floor(v) != v)
            fail_at(path_, line_, fmt::format("{} '{}' is not a whole number of 0 or more", name(c), shown_field(field(c))));
        return static_cast<std::int64_t>(v);
    }

    std::int64_t time() const
    {
        // The presence of a date column decides the form. The range check below covers both, so a
        // stamp in milliseconds such as 1700000000000 is refused, while 0 is accepted.
        const std::int64_t t = where_[kDate] >= 0 ? export_time() : comma_time();
        if (t < 0 || t >= kLatestTime) fail_at(path_, line_, fmt::format("time {} is outside 1970 to 2099", t));
        return t;
    }

private:
    // Epoch seconds or "YYYY-MM-DD HH:MM:SS" UTC.
    std::int64_t comma_time() const
    {
        const std::string_view text = field(kTime);
        std::int64_t t = 0;
        // The plain number is tried first; text that is not one falls through to the date format.
        if (parse_whole(text, t)) return t;
        if (const auto parsed = sim::parse_utc_time(text)) return *parsed;
        fail_at(path_, line_, fmt::format("time '{}' is neither epoch seconds nor YYYY-MM-DD HH:MM:SS", shown_field(text)));
    }

    // <DATE> YYYY.MM.DD with <TIME> HH:MM:SS or HH:MM; midnight in the daily form.
    std::int64_t export_time() const
    {
        const std::string_view date = field(kDate);
        // The length and the dots are checked first because the substr calls below rely on fixed
        // positions. Whether the parts form a real date is left to parse_utc_time.
        if (date.size() != 10 || date[4] != '.' || date[7] != '.')
            fail_at(path_, line_, fmt::format("{} '{}' is not YYYY.MM.DD", name(kDate), shown_field(date)));
        std::string clock = "00:00:00";
        if (where_[kTime] >= 0) {
            const std::string_view time = field(kTime);
            if (time.size() != 5 && time.size() != 8)
                fail_at(path_, line_, fmt::format("{} '{}' is not HH:MM:SS or HH:MM", name(kTime), shown_field(time)));
            clock = std::string(time) + (time.size() == 5 ? ":00" : "");
        }
        // Rebuilds the text in the form the shared parser takes: 2024.03.05 with 14:30 becomes
        // "2024-03-05 14:30:00".
        std::string text = fmt::format("{}-{}-{} {}", date.substr(0, 4), date.substr(5, 2), date.substr(8, 2), clock);
        if (const auto parsed = sim::parse_utc_time(text)) return *parsed;
        fail_at(path_, line_, fmt::format("'{}' is not a valid date and time", shown_field(text)));
    }

    // Needs a column that is present. read_header guarantees that for required ones; optional ones
    // must be tested by the caller first.
    std::string_view field(Column c) const { return fields_[static_cast<std::size_t>(where_[c])]; }
    std::string_view name(Column c) const { return layout_.names[c]; }

    const std::string& path_;
    int line_;
    const Layout& layout_;
    const std::vector<std::string_view>& fields_;
    const std::array<int, kColumns>& where_;
};

std::string upper(std::string_view s)
{
    std::string out(s);
    // Taking unsigned char matters: toupper is undefined for negative values, which bytes beyond
    // ASCII can have as plain char.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

// The header's first field tells the form apart: the export opens with <DATE>.
const Layout& layout_of(std::string_view header)
{
    // The separator is not known yet, so the first field ends at either a comma or a tab. Any
    // opening other than <DATE> selects the comma form, whose missing columns read_header then
    // reports.
    const auto first = trim_field(header.substr(0, header.find_first_of(",\t")));
    return upper(first) == "<DATE>" ? kExportLayout : kCommaLayout;
}

// Where each known column sits in a row; −1 for an absent one.
std::array<int, kColumns> read_header(const std::string& path, const Layout& layout, std::string_view header)
{
    std::array<int, kColumns> where;
    where.fill(-1);
    const auto names = split_fields(header, layout.separator);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name = upper(names[i]);
        for (int c = 0; c < kColumns; ++c) {
            // Columns with unknown names are ignored. The empty-name test matters: without it a
            // blank header field would match the comma form's absent date column and switch the
            // time parsing to the export form.
            if (layout.names[c].empty() || upper(layout.names[c]) != name) continue;
            // Refused because a second match would otherwise silently replace the first position.
            if (where[c] >= 0) fail_at(path, 1, fmt::format("column '{}' appears twice", layout.names[c]));
            where[c] = static_cast<int>(i);
        }
    }
    for (int c = 0; c < kColumns; ++c)
        if (layout.required[c] && where[c] < 0) fail_at(path, 1, fmt::format("missing column '{}'", layout.names[c]));
    // Columns may stand in any order: "close,time,open,high,low" gives time 1, open 2 and close 0.
    return where;
}

// Adds one value to each of the eight lists, so they stay equal in length. A bad field leaves by
// exception partway through, and the unfinished series is then discarded by read_bar_file.
void append_row(CandleSeries& out, const RowReader& row)
{
    out.time.push_back(row.time());
    out.open.push_back(row.price(kOpen));
    out.high.push_back(row.price(kHigh));
    out.low.push_back(row.price(kLow));
    out.close.push_back(row.price(kClose));
    out.tick_volume.push_back(row.count(kTickVolume));
    out.spread.push_back(row.count(kSpread));
    out.real_volume.push_back(row.count(kRealVolume));
}

}  // namespace

CandleSeries read_bar_file(const std::string& path)
{
    std::error_code ec;
    // The error_code form does not throw for a path that is missing, so that case goes on to the
    // open error below. Folders need their own test because some platforms let a stream open them.
    if (std::filesystem::is_directory(path, ec)) throw std::runtime_error(path + ": is a folder, not a file of bars");
    // Binary mode hands the bytes over unchanged, since newline translation before decoding could
    // damage a multi-byte encoding.
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error(path + ": cannot open the file");
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) throw std::runtime_error(path + ": cannot read the file");
    const std::optional<std::string> decoded = utf8_text(bytes);
    if (!decoded) throw std::runtime_error(path + ": unsupported text encoding");
    std::istringstream in(*decoded);

    std::string text;
    if (!std::getline(in, text)) fail_at(path, 1, "the file is empty: expected a header");
    const std::string_view header = text;
    const Layout& layout = layout_of(header);
    const auto where = read_header(path, layout, header);
    // header is a view of text, which the loop overwrites. Everything needed from it is therefore
    // taken now, as plain numbers.
    const std::size_t columns = split_fields(header, layout.separator).size();

    CandleSeries out;
    int line = 1;
    while (std::getline(in, text)) {
        ++line;
        if (trim_field(text).empty()) continue;
        const auto fields = split_fields(text, layout.separator);
        // An exact match is required, since a short row would let a column position point past its
        // fields.
        if (fields.size() != columns)
            fail_at(path, line, fmt::format("expected {} fields, found {}", columns, fields.size()));
        const std::size_t before = out.size();
        append_row(out, RowReader(path, line, layout, fields, where));
        // before is the index of the bar just added, and the first bar has nothing to compare
        // with. Equal times are refused too, so times rise strictly.
        if (before > 0 && out.time[before] <= out.time[before - 1])
            fail_at(path, line,
                 fmt::format("time {} does not come after the previous bar's {}", utc_text(out.time[before]),
                             utc_text(out.time[before - 1])));
    }
    // Callers therefore receive at least one bar.
    if (out.empty()) fail_at(path, 1, "no bars after the header");
    return out;
}

}  // namespace velmora
