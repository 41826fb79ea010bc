#include "engine/number_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace velmora {
namespace {

// Each value as a line printed it before (its shortest round-trip form) and
// as it reads now.
TEST(NumberTextTest, LineValuesReadAsAPersonWritesThem)
{
    struct Case {
        const char* line;
        std::function<std::string(double)> text;
        double value;
        const char* before;
        const char* after;
    };
    const auto price5 = [](double x) { return price_text(x, 5); };
    const auto price2 = [](double x) { return price_text(x, 2); };
    const std::vector<Case> cases = {
        {"Trend Strengths", ratio_text, 2.0 / 3, "0.6666666666666666", "0.67"},
        {"Trend Strengths", ratio_text, 1.0, "1.0", "1.00"},
        {"Confluence threshold", ratio_text, 0.65, "0.65", "0.65"},
        {"confluence components", ratio_text, 0.5, "0.5", "0.50"},
        {"H1 Supports (EURUSD)", price5, 1.3483366666666665, "1.3483366666666665", "1.34834"},
        {"H1 Supports (XAUUSD)", price2, 2482.9866666666667, "2482.9866666666667", "2482.99"},
        {"Attempting to send tp=", price5, 1.15025, "1.15025", "1.15025"},
        {"Attempting to send tp=", price5, 1.1, "1.1", "1.10000"},
        {"SL/TP modified SL=", price5, -0.000001, "-1e-06", "0.00000"},
        {"SL Percent", amount_text, 2.0, "2.0", "2"},
        {"TP Percent", amount_text, 0.5, "0.5", "0.5"},
        {"Lot", amount_text, 0.01, "0.01", "0.01"},
        {"Adjusted BUY qty=", amount_text, 0.1 + 0.2, "0.30000000000000004", "0.3"},
        {"Adjusted BUY qty=", amount_text, 0.001, "0.001", "0.001"},
        {"START scan qty=", amount_text, 1000.0, "1000.0", "1000"},
        {"Volume < min", amount_text, 0.00001 * 3, "3.0000000000000004e-05", "0.00003"},
        {"Max allocated equity", amount_text, 50.0, "50.0", "50"},
        {"Partial close closed", amount_text, -0.0, "-0.0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(event_float_text(c.value), c.before);
        EXPECT_EQ(c.text(c.value), c.after);
    }
}

TEST(NumberTextTest, PriceListsKeepTheirBrackets)
{
    const std::vector<double> levels = {1.3483366666666665, 1.356638};
    EXPECT_EQ(price_list_text(levels, 5), "[1.34834, 1.35664]");
    EXPECT_EQ(price_list_text({}, 5), "[]");
}

}  // namespace
}  // namespace velmora
