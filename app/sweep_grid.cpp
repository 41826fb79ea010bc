#include "app/sweep_grid.h"

#include <stdexcept>

#include <fmt/format.h>

#include "app/settings_overrides.h"
#include "engine/risk_settings.h"
#include "engine/symbol_settings.h"

namespace velmora {
namespace {

using nlohmann::json;

// Why `value` cannot be a value of `name`; empty when it can.
std::string refusal(const std::string& name, const json& value)
{
    if (name == "lot") return value.is_number() && value.get<double>() > 0 ? "" : "a number above 0";
    if (name == "risk_percent") {
        if (!value.is_number()) return "a number";
        const std::string problem = risk_percent_problem(value.get<double>());
        return problem.empty() ? "" : "a number that " + problem;
    }
    if (name == "trades_per_order") {
        const bool fits = value.is_number_integer() && value.get<long>() >= MIN_ORDERS_PER_BURST &&
                          value.get<long>() <= MAX_ORDERS_PER_BURST;
        return fits ? "" : fmt::format("a whole number from {} to {}", MIN_ORDERS_PER_BURST, MAX_ORDERS_PER_BURST);
    }
    if (name == "auto_manage") return value.is_boolean() ? "" : "true or false";
    return value.is_number() || value.is_boolean() || value.is_string() ? "" : "a number, true, false or a text";
}

bool is_option(const std::string& name)
{
    return name == "lot" || name == "risk_percent" || name == "trades_per_order" || name == "auto_manage";
}

}  // namespace

Grid parse_grid(const std::string& text)
{
    const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!doc.is_object() || doc.empty())
        throw std::invalid_argument("--grid: expected a JSON object of name → list of values");
    Grid grid;
    std::size_t passes = 1;
    for (const auto& [name, list] : doc.items()) {
        if (!is_option(name) && !is_settings_key(name))
            throw std::invalid_argument(fmt::format(
                "--grid: unknown name \"{}\"; the names are lot, risk_percent, trades_per_order, auto_manage "
                "and SECTION.KEY of the settings document",
                name));
        if (!list.is_array() || list.empty())
            throw std::invalid_argument(fmt::format("--grid: {} needs a list of at least one value", name));
        GridParameter parameter{name, {}};
        for (const auto& item : list) {
            const json value = json::parse(item.dump());
            if (const std::string want = refusal(name, value); !want.empty())
                throw std::invalid_argument(fmt::format("--grid: {} {} is not {}", name, item.dump(), want));
            parameter.values.push_back(value);
        }
        passes *= parameter.values.size();  // each factor is at most the limit, so this cannot overflow
        if (passes > MAX_SWEEP_PASSES)
            throw std::invalid_argument(fmt::format("--grid: more than {} passes", MAX_SWEEP_PASSES));
        grid.push_back(std::move(parameter));
    }
    return grid;
}

std::size_t pass_count(const Grid& grid)
{
    std::size_t n = 1;
    for (const auto& p : grid) n *= p.values.size();
    return n;
}

std::vector<json> pass_values(const Grid& grid, std::size_t index)
{
    std::vector<json> values(grid.size());
    for (std::size_t i = grid.size(); i-- > 0;) {
        values[i] = grid[i].values[index % grid[i].values.size()];
        index /= grid[i].values.size();
    }
    return values;
}

std::vector<std::string> pass_arguments(const Grid& grid, const std::vector<json>& values)
{
    std::vector<std::string> args;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const std::string& name = grid[i].name;
        const json& value = values[i];
        if (name == "auto_manage") {
            if (value.get<bool>()) args.push_back("--auto-manage");
        } else if (is_option(name)) {
            std::string option = "--" + name;
            for (char& c : option)
                if (c == '_') c = '-';
            args.insert(args.end(), {option, value.dump()});
        } else {
            args.insert(args.end(), {"--set", name + "=" + value.dump()});
        }
    }
    return args;
}

std::string value_text(const json& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace velmora
