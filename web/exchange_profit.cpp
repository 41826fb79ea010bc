#include "web/exchange_profit.h"

namespace velmora::web {

double exchange_realised_profit(TimePoint /*from*/, TimePoint /*to*/)
{
    return 0.0;
}

}  // namespace velmora::web
