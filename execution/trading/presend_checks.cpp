#include "execution/trading/presend_checks.h"
