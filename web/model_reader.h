// Reads the fields of a request model from a JSON object body or a query
// string, converting what converts ("3" → 3) and collecting every field that
// is missing or does not convert, so one 422 reply names them all.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "web/http_message.h"

namespace velmora::web {

struct FieldError {
    std::string where;   // "body" or "query"
    std::string field;   // "lot", "tickets.2"; empty for the body as a whole
    std::string reason;  // "field required", "value is not a valid integer", ...
};

class ModelReader {
public:
    // The body must be a JSON object; anything else is the one failure.
    static ModelReader from_body(const HttpRequest& request);
    static ModelReader from_query(const HttpRequest& request);
    ~ModelReader();
    ModelReader(ModelReader&&) noexcept;

    // Each reads one field; without a default the field is required. A failure
    // is recorded and the default (or zero, empty) comes back.
    std::int64_t integer(const std::string& name, std::optional<std::int64_t> fallback = std::nullopt);
    double number(const std::string& name, std::optional<double> fallback = std::nullopt);
    std::string text(const std::string& name, std::optional<std::string> fallback = std::nullopt);
    std::vector<std::string> texts(const std::string& name, std::optional<std::vector<std::string>> fallback = std::nullopt);
    std::vector<std::int64_t> integers(const std::string& name,
                                       std::optional<std::vector<std::int64_t>> fallback = std::nullopt);

    // Whether the field is there with a value other than null.
    bool has(const std::string& name) const;

    // Records a field whose value converted but is not one the model takes.
    void refuse(const std::string& field, const std::string& reason) { fail(field, reason); }

    bool ok() const { return errors_.empty(); }
    const std::vector<FieldError>& errors() const { return errors_; }
    // Status 422 with {"error": "validation_failed", "fields": [{"in", "field", "reason"}...]}.
    HttpResponse refusal() const;

private:
    ModelReader(std::string where, std::unique_ptr<nlohmann::json> source);
    const nlohmann::json* find(const std::string& name, bool required);
    void fail(const std::string& field, const std::string& reason);

    std::string where_;
    std::unique_ptr<nlohmann::json> source_;  // null when the body was not an object
    std::vector<FieldError> errors_;
};

// The refusal of a route that takes a free JSON object: the body as parsed,
// or the 422 reply when it is not a JSON object.
bool parse_object_body(const HttpRequest& request, nlohmann::json& object, HttpResponse& refusal);

}  // namespace velmora::web
