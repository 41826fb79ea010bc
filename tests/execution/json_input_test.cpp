#include "execution/json_input.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace velmora {
namespace json_input_test {

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Only brackets that open arrays and objects count, whatever strings hold.
TEST(JsonInput, CountsTheLevelsOfArraysAndObjectsOnly)
{
    struct Case {
        std::string text;
        std::optional<std::size_t> too_deep_at;
    };
    const Case cases[] = {
        {nested(64), std::nullopt},
        {nested(65), 64},
        {"{\"a\": " + nested(63) + "}", std::nullopt},
        {"{\"a\": " + nested(64) + "}", 6 + 63},
        {"[\"" + std::string(100, '[') + "\"]", std::nullopt},
        {"[\"\\\"" + std::string(100, '{') + "\"]", std::nullopt},  // an escaped quote does not end the string
        {"[\"\\\\\", " + nested(64) + "]", 7 + 63},              // an escaped backslash does
        {nested(64) + nested(64), std::nullopt},                      // levels closed are levels no more
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        EXPECT_EQ(json_too_deep_at(c.text), c.too_deep_at);
    }
}

TEST(JsonInput, ParsersRefuseWhatIsTooDeepAndSayWhy)
{
    const std::string deep = "{\"general\": " + nested(100000) + "}";
    EXPECT_TRUE(parse_json_or_discarded(deep).is_discarded());
    EXPECT_EQ(parse_json_or_discarded(nested(64)).dump(), nested(64));
    try {
        parse_ordered_json(deep);
        FAIL() << "a value nested 100,000 deep was taken";
    } catch (const nlohmann::json::parse_error& error) {
        EXPECT_EQ(json_failure(error), "nested deeper than 64 levels (byte 76)");
    }
    try {
        parse_json("{\"a\": ");
        FAIL() << "half an object was taken";
    } catch (const nlohmann::json::parse_error& error) {
        EXPECT_EQ(json_failure(error), "not valid JSON (byte 7)");
    }
}

}  // namespace json_input_test
}  // namespace velmora
