#include "app/in_sample_check.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/start_time.h"
#include "signals/inline_models.h"
#include "signals/model_span.h"

namespace velmora {
namespace {

std::string joined(const std::vector<std::string>& items)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return out;
}

}  // namespace

std::vector<std::string> in_sample_lines(const std::vector<std::string>& symbols, std::int64_t from, std::int64_t to)
{
    std::vector<std::string> inside;  // "EURUSD (bars from … to … UTC)"
    std::vector<std::string> silent;  // symbols whose model does not say
    for (const std::string& symbol : symbols) {
        const auto file = model_file(symbol);
        std::error_code ignored;
        if (!file || !std::filesystem::is_regular_file(*file, ignored)) continue;
        const auto span = read_training_span(*file);
        if (!span)
            silent.push_back(symbol);
        else if (span->overlaps(from, to))
            inside.push_back(
                fmt::format("{} (bars from {} to {} UTC)", symbol, utc_text(span->from), utc_text(span->until)));
    }
    std::vector<std::string> lines;
    if (!inside.empty()) {
        const bool one = inside.size() == 1;
        lines.push_back(fmt::format("Warning: in-sample test: the model{} of {} learned from bars inside the span tested "
                                    "({} to {} UTC); train {} with --until \"{}\" for an out-of-sample result",
                                    one ? "" : "s", joined(inside), utc_text(from), utc_text(to), one ? "it" : "them",
                                    utc_text(from)));
    }
    if (!silent.empty()) {
        const bool one = silent.size() == 1;
        lines.push_back(fmt::format("Note: the model{} of {} {} not say which bars {} learned from (trained before "
                                    "that was kept); train {} again to have the test checked for bars in sample",
                                    one ? "" : "s", joined(silent), one ? "does" : "do", one ? "it" : "they",
                                    one ? "it" : "them"));
    }
    return lines;
}

}  // namespace velmora
