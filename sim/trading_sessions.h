// A symbol's weekly trading sessions in the broker's server time, as the
// terminal lists them: for each day of the week the spans of minutes during
// which the symbol quotes and trades. The server's clock is the quotes' own
// (UTC), so a session is a fixed span of every week and no time-zone
// conversion is ever needed.
//
// The schedule is turned once into tables over the 10,080 minutes of a week,
// so that whether a second is open, how much of a bar is open and which bars
// of a week are traded at all are answered in constant time on the market's
// hot path.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::sim {

inline constexpr int kMinutesPerDay = 1440;
inline constexpr int kMinutesPerWeek = 7 * kMinutesPerDay;

// Minutes from the day's midnight: [from, to), with `to` up to 1440.
struct SessionSpan {
    int from = 0;
    int to = kMinutesPerDay;
    bool operator==(const SessionSpan&) const = default;
};

// Day 0 is Sunday, as the terminal counts them.
using WeekSchedule = std::array<std::vector<SessionSpan>, 7>;

// How much of a bar falls inside the sessions.
enum class Coverage { closed, part, open };

class TradingSessions {
public:
    // Open around the clock, every day.
    TradingSessions();
    // Throws std::invalid_argument for a span outside the day, an empty or
    // reversed span, or a week without any open minute.
    explicit TradingSessions(const WeekSchedule& days);

    const WeekSchedule& days() const { return tables_->days; }
    bool around_the_clock() const { return tables_->open_minutes == kMinutesPerWeek; }

    bool open_at(std::int64_t t) const;
    // The last open second at or before `t`.
    std::int64_t last_open_second(std::int64_t t) const;
    // How much of bar `slot` of bar level `level` (0 W1 … 6 M1) is open.
    Coverage coverage(int level, std::int64_t slot) const;

    // The traded bars of a level, counted from the origin of the bar slots:
    // how many open before `slot`, and the slot of the n-th.
    std::int64_t traded_before(int level, std::int64_t slot) const;
    std::int64_t traded_slot(int level, std::int64_t index) const;

    bool operator==(const TradingSessions& other) const { return days() == other.days(); }

private:
    struct Tables {
        WeekSchedule days;
        int open_minutes = 0;
        std::vector<std::uint16_t> open_before;     // open minutes of the week before minute m, m = 0 … 10080
        std::vector<std::uint16_t> back_to_open;    // minutes back from m to the nearest open minute, across weeks
        std::array<std::vector<std::uint16_t>, 7> traded;  // per level: the week's slots with an open minute
        std::array<std::vector<std::uint16_t>, 7> rank;    // per level: traded slots of the week before slot i
    };

    std::shared_ptr<const Tables> tables_;
};

// "HH:MM-HH:MM" spans, as the settings file writes them.
std::string format_span(const SessionSpan& span);
std::optional<SessionSpan> parse_span(const std::string& text);

// Default sessions by kind of symbol: currency pairs and metals from Sunday
// 22:00 to Friday 22:00; the US indices from Sunday 22:00 to Friday 21:00
// with a daily break from 21:00 to 22:00; the German index on weekdays from
// 01:00 to 21:00; crypto around the clock (the default-constructed sessions).
WeekSchedule forex_week();
WeekSchedule us_index_week();
WeekSchedule european_index_week();

}  // namespace velmora::sim
