#include "web/model_reader.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "execution/json_input.h"
#include "web/json_reply.h"
#include "web/url_coding.h"

namespace velmora::web {
namespace {

using nlohmann::json;

std::optional<std::int64_t> to_integer(const json& value)
{
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 3.0 is an integer written as a number; 2.5 is not.
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.0e18)
            return static_cast<std::int64_t>(number);
        return std::nullopt;
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        std::int64_t parsed = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data() + (!text.empty() && text[0] == '+'), end, parsed);
        if (error == std::errc() && stop == end && !text.empty()) return parsed;
    }
    return std::nullopt;
}

std::optional<double> to_number(const json& value)
{
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        double parsed = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data() + (!text.empty() && text[0] == '+'), end, parsed);
        if (error == std::errc() && stop == end && !text.empty() && std::isfinite(parsed)) return parsed;
    }
    return std::nullopt;
}

}  // namespace

ModelReader::ModelReader(std::string where, std::unique_ptr<json> source)
    : where_(std::move(where)), source_(std::move(source))
{
}
ModelReader::~ModelReader() = default;
ModelReader::ModelReader(ModelReader&&) noexcept = default;

ModelReader ModelReader::from_body(const HttpRequest& request)
{
    if (json_too_deep_at(request.body)) {
        ModelReader reader("body", nullptr);
        reader.fail("", "the body is nested deeper than " + std::to_string(JSON_DEPTH_LIMIT) + " levels");
        return reader;
    }
    auto parsed = std::make_unique<json>(json::parse(request.body, nullptr, false));
    if (!parsed->is_object()) {
        ModelReader reader("body", nullptr);
        reader.fail("", "the body must be a JSON object");
        return reader;
    }
    return ModelReader("body", std::move(parsed));
}

ModelReader ModelReader::from_query(const HttpRequest& request)
{
    auto fields = std::make_unique<json>(json::object());
    for (auto& [name, value] : parse_query(request.query)) (*fields)[name] = value;
    return ModelReader("query", std::move(fields));
}

void ModelReader::fail(const std::string& field, const std::string& reason)
{
    errors_.push_back({where_, field, reason});
}

bool ModelReader::has(const std::string& name) const
{
    if (!source_) return false;
    const auto it = source_->find(name);
    return it != source_->end() && !it->is_null();
}

const json* ModelReader::find(const std::string& name, bool required)
{
    if (!source_) return nullptr;  // the body already failed as a whole
    const auto it = source_->find(name);
    if (it != source_->end()) return &*it;
    if (required) fail(name, "field required");
    return nullptr;
}

std::int64_t ModelReader::integer(const std::string& name, std::optional<std::int64_t> fallback)
{
    const json* value = find(name, !fallback);
    if (!value) return fallback.value_or(0);
    if (const auto parsed = to_integer(*value)) return *parsed;
    fail(name, "value is not a valid integer");
    return fallback.value_or(0);
}

double ModelReader::number(const std::string& name, std::optional<double> fallback)
{
    const json* value = find(name, !fallback);
    if (!value) return fallback.value_or(0.0);
    if (const auto parsed = to_number(*value)) return *parsed;
    fail(name, "value is not a valid number");
    return fallback.value_or(0.0);
}

std::string ModelReader::text(const std::string& name, std::optional<std::string> fallback)
{
    const json* value = find(name, !fallback);
    if (!value) return fallback.value_or("");
    if (value->is_string()) return value->get<std::string>();
    fail(name, "value is not a valid string");
    return fallback.value_or("");
}

std::vector<std::string> ModelReader::texts(const std::string& name, std::optional<std::vector<std::string>> fallback)
{
    const json* value = find(name, !fallback);
    if (!value) return fallback.value_or(std::vector<std::string>{});
    if (!value->is_array()) {
        fail(name, "value is not a valid list");
        return fallback.value_or(std::vector<std::string>{});
    }
    std::vector<std::string> items;
    for (std::size_t i = 0; i < value->size(); ++i) {
        if ((*value)[i].is_string())
            items.push_back((*value)[i].get<std::string>());
        else
            fail(name + "." + std::to_string(i), "value is not a valid string");
    }
    return items;
}

std::vector<std::int64_t> ModelReader::integers(const std::string& name,
                                                std::optional<std::vector<std::int64_t>> fallback)
{
    const json* value = find(name, !fallback);
    if (!value) return fallback.value_or(std::vector<std::int64_t>{});
    if (!value->is_array()) {
        fail(name, "value is not a valid list");
        return fallback.value_or(std::vector<std::int64_t>{});
    }
    std::vector<std::int64_t> items;
    for (std::size_t i = 0; i < value->size(); ++i) {
        if (const auto parsed = to_integer((*value)[i]))
            items.push_back(*parsed);
        else
            fail(name + "." + std::to_string(i), "value is not a valid integer");
    }
    return items;
}

HttpResponse ModelReader::refusal() const
{
    nlohmann::ordered_json fields = nlohmann::ordered_json::array();
    for (const auto& error : errors_)
        fields.push_back({{"in", error.where}, {"field", error.field}, {"reason", error.reason}});
    return json_reply(nlohmann::ordered_json{{"error", "validation_failed"}, {"fields", fields}}, 422);
}

bool parse_object_body(const HttpRequest& request, nlohmann::json& object, HttpResponse& refusal)
{
    object = parse_json_or_discarded(request.body);
    if (object.is_object()) return true;
    refusal = ModelReader::from_body(request).refusal();
    return false;
}

}  // namespace velmora::web
