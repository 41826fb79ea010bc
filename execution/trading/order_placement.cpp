#include "execution/trading/order_placement.h"
