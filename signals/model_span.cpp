#include "signals/model_span.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "execution/json_input.h"

namespace velmora {

std::int64_t bar_seconds(const SeriesView& s)
{
    std::int64_t shortest = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 1; i < s.time.size(); ++i)
        if (const std::int64_t gap = s.time[i] - s.time[i - 1]; gap > 0) shortest = std::min(shortest, gap);
    return shortest == std::numeric_limits<std::int64_t>::max() ? 0 : shortest;
}

SeriesView bars_closed_by(const SeriesView& s, std::int64_t until)
{
    const std::int64_t length = bar_seconds(s);
    std::size_t n = 0;
    while (n < s.time.size() && s.time[n] + length <= until) ++n;
    return s.prefix(n);
}

std::optional<TrainingSpan> read_training_span(const std::filesystem::path& model_file)
{
    try {
        std::ifstream in(model_file, std::ios::binary);
        if (!in) return std::nullopt;
        const nlohmann::json doc = parse_json_or_discarded(std::string(std::istreambuf_iterator<char>(in), {}));
        const nlohmann::json& attributes = doc.at("learner").at("attributes");
        // The library keeps attributes as text.
        const TrainingSpan span{std::stoll(attributes.at(TRAINED_FROM_ATTRIBUTE).get<std::string>()),
                                std::stoll(attributes.at(TRAINED_UNTIL_ATTRIBUTE).get<std::string>())};
        if (span.until <= span.from) return std::nullopt;
        return span;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace velmora
