#include "execution/trading/position_actions.h"
