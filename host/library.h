// The host core keeps this in host/core/library.h; the benchmarks of bench/dsp
// include it by this name.
#pragma once

#include "host/core/library.h"
