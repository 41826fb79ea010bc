#include "execution/trading/protective_stop.h"
