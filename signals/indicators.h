// Every indicator of the signal toolbox in one include.
#pragma once

#include "signals/bands.h"
#include "signals/moving_averages.h"
#include "signals/oscillators.h"
#include "signals/pin_bar.h"
#include "signals/rsi.h"
#include "signals/wilder_indicators.h"
