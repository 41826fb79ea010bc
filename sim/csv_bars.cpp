/*
 * Turns a CSV file of bars into a checked CsvBars, throwing at the first fault. read_csv_bars
 * takes the header first, where read_header maps the known column names to positions; each later
 * non-blank line is split, counted against the header and handed to read_row, which pulls typed
 * values through a RowReader. Bars must rise strictly in time, and detect_level relies on that
 * when it derives the timeframe after the last line. The split fields are views into the line
 * buffer, so a row has to be fully converted before the next line is read.
 */
#include "sim/csv_bars.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "sim/bar_levels.h"
#include "sim/csv_text.h"

namespace velmora::sim {
namespace {

// 1970 … 2099: wide enough for any market data, narrow enough that the bar
// arithmetic never overflows.
constexpr std::int64_t kLatestTime = 4102444800;

// The values index both kColumnNames and the position array built by read_header, so the two lists
// must keep the same order. The required columns come first, which lets kRequiredColumns be a
// plain cut after kClose.
enum Column { kTime, kOpen, kHigh, kLow, kClose, kTickVolume, kSpread, kRealVolume, kColumns };
constexpr std::array<std::string_view, kColumns> kColumnNames = {
    "time", "open", "high", "low", "close", "tick_volume", "spread", "real_volume",
};
constexpr int kRequiredColumns = kClose + 1;

std::vector<std::string_view> split_fields(std::string_view line)
{
    // An empty line gives one empty field, and a trailing comma gives a last empty one: "a,b,"
    // counts as three.
    std::vector<std::string_view> fields;
    for (;;) {
        const auto comma = line.find(',');
        fields.push_back(trim_field(line.substr(0, comma)));
        if (comma == std::string_view::npos) return fields;
        line.remove_prefix(comma + 1);
    }
}

bool blank(std::string_view line)
{
    return trim_field(line).empty();
}

// Typed access to one row's fields by column. It holds references to read_row's arguments, so it
// must not outlive that call, and the row must already have as many fields as the header.
class RowReader {
public:
    RowReader(const std::string& path, int line, const std::vector<std::string_view>& fields,
              const std::array<int, kColumns>& where)
        : path_(path), line_(line), fields_(fields), where_(where)
    {
    }

    // An optional column missing from the header has position -1. Ask this before count(), because
    // field() would turn -1 into a huge index.
    bool has(Column c) const { return where_[c] >= 0; }

    double price(Column c) const
    {
        double v = 0;
        // from_chars also reads "inf" and "nan". Without isfinite a NaN would pass the sign test
        // here and the range checks in read_row, as comparisons with it are false.
        if (!parse_whole(field(c), v) || !std::isfinite(v)) fail_at(path_, line_, bad_number(c));
        if (v <= 0)
            fail_at(path_, line_, fmt::format("{} must be positive, found '{}'", kColumnNames[c], shown_field(field(c))));
        return v;
    }

    // A count: a whole number ≥ 0, also when written as "12.0". Capped so that
    // a week of M1 bars still adds up within 64 bits.
    std::int64_t count(Column c) const
    {
        double v = 0;
        // The 10,080 M1 bars of a week at 1e14 each add up to about 1.0e18, against a 64-bit limit
        // near 9.2e18. A double holds whole numbers of this size exactly, so the cast loses
        // nothing.
        if (!parse_whole(field(c), v) || !std::isfinite(v) || v < 0 || v > 1e14 || std::floor(v) != v)
            fail_at(path_, line_, bad_number(c));
        return static_cast<std::int64_t>(v);
    }

    std::int64_t time() const
    {
        const std::string_view text = field(kTime);
        std::int64_t t = 0;
        // Epoch seconds are tried first. In "2024-03-01 00:00:00" the integer read stops at the
        // first '-', so the whole-field test fails and parse_utc_time takes over.
        if (!parse_whole(text, t)) {
            const auto parsed = parse_utc_time(text);
            if (!parsed) fail_at(path_, line_, fmt::format("unparsable time '{}'", shown_field(text)));
            t = *parsed;
        }
        // Needed for both forms, since parse_utc_time itself accepts years outside this range. The
        // upper bound is exclusive.
        if (t < 0 || t >= kLatestTime)
            fail_at(path_, line_, fmt::format("time '{}' is outside 1970 to 2099", shown_field(text)));
        return t;
    }

private:
    std::string_view field(Column c) const { return fields_[static_cast<std::size_t>(where_[c])]; }
    std::string bad_number(Column c) const
    {
        return fmt::format("unparsable {} '{}'", kColumnNames[c], shown_field(field(c)));
    }

    const std::string& path_;
    int line_;
    const std::vector<std::string_view>& fields_;
    const std::array<int, kColumns>& where_;
};

// Gives each Column its field position, or -1 when the header lacks it.
// "close,time,note,open,high,low" yields time 1, open 3, high 4, low 5, close 0 and -1 for the
// others.
std::array<int, kColumns> read_header(const std::string& path, std::string_view header)
{
    // Left in place, the mark would stick to the first name and that column would count as
    // unknown.
    if (header.substr(0, 3) == "\xEF\xBB\xBF") header.remove_prefix(3);  // a byte-order mark
    std::array<int, kColumns> where;
    where.fill(-1);
    const auto names = split_fields(header);
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string name(names[i]);
        // Names match in any letter case. The unsigned char parameter matters because tolower is
        // undefined for negative values other than EOF.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        const auto known = std::find(kColumnNames.begin(), kColumnNames.end(), name);
        if (known == kColumnNames.end()) continue;
        int& slot = where[static_cast<std::size_t>(known - kColumnNames.begin())];
        if (slot >= 0) fail_at(path, 1, fmt::format("column '{}' appears twice", shown_field(name)));
        slot = static_cast<int>(i);
    }
    for (int c = 0; c < kRequiredColumns; ++c)
        if (where[c] < 0) fail_at(path, 1, fmt::format("missing column '{}'", kColumnNames[c]));
    return where;
}

CsvBar read_row(const std::string& path, int line, const std::vector<std::string_view>& fields,
                const std::array<int, kColumns>& where)
{
    const RowReader row(path, line, fields, where);
    CsvBar bar;
    bar.line = line;
    bar.time = row.time();
    bar.open = row.price(kOpen);
    bar.high = row.price(kHigh);
    bar.low = row.price(kLow);
    bar.close = row.price(kClose);
    if (row.has(kTickVolume)) bar.tick_volume = row.count(kTickVolume);
    if (row.has(kRealVolume)) bar.real_volume = row.count(kRealVolume);
    // Without the column, spread stays empty rather than 0, so a reader can tell "not given" from
    // a zero spread; absent volumes simply stay 0.
    if (row.has(kSpread)) {
        const std::int64_t spread = row.count(kSpread);
        // This bound also keeps the narrowing to int below in range.
        if (spread > 1'000'000) fail_at(path, line, fmt::format("spread {} is implausibly wide", spread));
        bar.spread = static_cast<int>(spread);
    }
    if (bar.high < bar.low) fail_at(path, line, fmt::format("high {} is below low {}", bar.high, bar.low));
    if (bar.open < bar.low || bar.open > bar.high)
        fail_at(path, line, fmt::format("open {} is outside low {} to high {}", bar.open, bar.low, bar.high));
    if (bar.close < bar.low || bar.close > bar.high)
        fail_at(path, line, fmt::format("close {} is outside low {} to high {}", bar.close, bar.low, bar.high));
    return bar;
}

// The timeframe is the smallest gap between bars; each bar must open on its boundary.
int detect_level(const std::string& path, const std::vector<CsvBar>& bars, int last_line)
{
    // There may be no bar to blame here, so the message points at the last line read.
    if (bars.size() < 2) fail_at(path, last_line, "need at least two bars to tell their timeframe");
    std::size_t narrowest = 1;
    // Longer gaps do not disturb the result: steps of 3600, 176400 and 3600 s give 3600. On a tie
    // the first pair stays, and its later bar is the one named if no timeframe matches.
    for (std::size_t i = 2; i < bars.size(); ++i)
        if (bars[i].time - bars[i - 1].time < bars[narrowest].time - bars[narrowest - 1].time) narrowest = i;
    const std::int64_t gap = bars[narrowest].time - bars[narrowest - 1].time;
    const auto timeframes_end = kLevelSeconds.begin() + kLevelM1 + 1;  // bar levels only, not the quotes
    const auto match = std::find(kLevelSeconds.begin(), timeframes_end, gap);
    if (match == timeframes_end)
        fail_at(path, bars[narrowest].line, fmt::format("bars {} s apart match no timeframe", gap));
    const int level = static_cast<int>(match - kLevelSeconds.begin());
    // A matching gap alone is not enough: bars an hour apart that open at half past the hour have
    // the right distance but the wrong boundary.
    for (const CsvBar& bar : bars)
        if (!aligned(level, bar.time))
            fail_at(path, bar.line, fmt::format("time {} is not on a {} s bar boundary", bar.time, gap));
    return level;
}

}  // namespace

std::optional<std::int64_t> parse_utc_time(std::string_view text)
{
    // YYYY-MM-DD HH:MM:SS, with a space or a 'T' between date and time.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || (text[10] != ' ' && text[10] != 'T') ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    auto number = [&](std::size_t at, std::size_t len) -> std::optional<int> {
        int v = 0;
        // Only digits are taken, so a sign or blank inside a number is refused.
        for (std::size_t i = at; i < at + len; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            v = v * 10 + (text[i] - '0');
        }
        return v;
    };
    const auto y = number(0, 4), m = number(5, 2), d = number(8, 2);
    const auto hh = number(11, 2), mm = number(14, 2), ss = number(17, 2);
    if (!y || !m || !d || !hh || !mm || !ss) return std::nullopt;
    static constexpr int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (*y % 4 == 0 && *y % 100 != 0) || *y % 400 == 0;
    // The month is tested before it indexes month_days. 2024-02-29 passes; 2100-02-29 does not, as
    // 2100 is no leap year.
    if (*m < 1 || *m > 12 || *d < 1 || *d > month_days[*m - 1] + (*m == 2 && leap ? 1 : 0)) return std::nullopt;
    if (*hh > 23 || *mm > 59 || *ss > 59) return std::nullopt;
    // Days from the civil date (proleptic Gregorian), after Howard Hinnant's algorithm.
    const int yy = *y - (*m <= 2 ? 1 : 0);
    // Years are counted from March, so the leap day falls at the end of a year; an era is 400 such
    // years, or 146097 days.
    const int era = yy / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (*m + (*m > 2 ? -3 : 9)) + 2) / 5 + *d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, yy is 1969, era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 -
    // 719468 gives day 0.
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    return days * 86400 + *hh * 3600 + *mm * 60 + *ss;
}

CsvBars read_csv_bars(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open the file");
    std::string text;
    if (!std::getline(in, text)) fail_at(path, 1, "the file is empty: expected a header");
    int line_number = 1;
    const auto where = read_header(path, text);
    // Ignored columns count too, so a row with a field too many or too few is refused before any
    // position is used.
    const std::size_t columns = split_fields(text).size();

    CsvBars out;
    while (std::getline(in, text)) {
        // Counted before the blank test, so that messages keep the file's own line numbers.
        ++line_number;
        if (blank(text)) continue;
        const auto fields = split_fields(text);
        if (fields.size() != columns)
            fail_at(path, line_number, fmt::format("expected {} fields, found {}", columns, fields.size()));
        CsvBar bar = read_row(path, line_number, fields, where);
        // An equal time is refused as well, which rules out duplicates and keeps the gaps in
        // detect_level above zero.
        if (!out.bars.empty() && bar.time <= out.bars.back().time)
            fail_at(path, line_number,
                 fmt::format("time {} does not come after the previous bar's {}", bar.time, out.bars.back().time));
        out.bars.push_back(bar);
    }
    out.level = detect_level(path, out.bars, line_number);
    return out;
}

}  // namespace velmora::sim
