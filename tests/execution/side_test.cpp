#include "execution/side.h"

#include <gtest/gtest.h>

namespace velmora {
namespace side_test {

// Every asymmetry of the two sides, each in one row, so that a helper that
// mixes them up fails on the side it gets wrong.
TEST(Side, EachHelperKnowsBothSides)
{
    struct Case {
        Side side;
        int sign;
        Side opposite;
        double entry, exit;  // on a 1.1000 / 1.1002 quote
        double ahead;        // 0.0010 in the side's favour from 1.1000
        mt5::PositionType position;
        mt5::OrderType order;
        mt5::DealType deal;
        const char* text;
        const char* label;
    };
    const Case cases[] = {
        {Side::Buy, +1, Side::Sell, 1.1002, 1.1000, 1.1010, mt5::POSITION_TYPE_BUY, mt5::ORDER_TYPE_BUY,
         mt5::DEAL_TYPE_BUY, "buy", "BUY"},
        {Side::Sell, -1, Side::Buy, 1.1000, 1.1002, 1.0990, mt5::POSITION_TYPE_SELL, mt5::ORDER_TYPE_SELL,
         mt5::DEAL_TYPE_SELL, "sell", "SELL"},
    };
    mt5::Tick tick;
    tick.bid = 1.1000;
    tick.ask = 1.1002;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sign(c.side), c.sign);
        EXPECT_EQ(opposite(c.side), c.opposite);
        EXPECT_DOUBLE_EQ(entry_price(c.side, tick), c.entry);
        EXPECT_DOUBLE_EQ(exit_price(c.side, tick), c.exit);
        EXPECT_NEAR(in_favour(c.side, 1.1000, 0.0010), c.ahead, 1e-12);
        EXPECT_EQ(position_type(c.side), c.position);
        EXPECT_EQ(order_type(c.side), c.order);
        EXPECT_EQ(deal_type(c.side), c.deal);
        EXPECT_EQ(side_of(c.position), c.side);
        EXPECT_EQ(side_of(c.order), c.side);
        EXPECT_EQ(side_of(c.deal), c.side);
        EXPECT_EQ(side_text(c.side), c.text);
        EXPECT_EQ(side_label(c.side), c.label);
        EXPECT_EQ(parse_side(c.text), c.side);
    }
    EXPECT_EQ(side_of(mt5::DEAL_TYPE_BALANCE), std::nullopt) << "a balance entry trades no side";
}

TEST(Side, ParsesOnlyItsOwnTexts)
{
    for (const char* text : {"", "BUY", "Sell", "long", "short", "both", "buy "}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_side(text), std::nullopt);
    }
}

}  // namespace side_test
}  // namespace velmora
