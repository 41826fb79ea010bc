#include "execution/trading/copy_trading.h"
