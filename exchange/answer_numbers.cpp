#include "exchange/answer_numbers.h"

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

namespace velmora::exchange {

std::optional<double> decimal_of(const nlohmann::json& value)
{
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    char* end = nullptr;
    const double x = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size()) return std::nullopt;
    return x;
}

}  // namespace velmora::exchange
