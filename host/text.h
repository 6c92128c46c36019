// The host core keeps this in host/core/text.h; the benchmarks of bench/dsp
// include it by this name.
#pragma once

#include "host/core/text.h"
