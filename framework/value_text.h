// How the monitors write numbers and truth values.
#pragma once

#include "framework/text.h"

#include <cstdint>
#include <string_view>

namespace qem {

// The text of one number: the longest, "-1.234567891e-045", has 17
// characters; "-2147483648" 11.
using NumberText = FixedText<24>;

// A float widened to double, 10 significant digits rounded half away from
// zero; fixed notation from 0.1 up to 1e10, else d.ddde+XXX; trailing
// fraction zeros dropped, the point kept ("0.", "0.1000000015", "1.e+010").
// Infinities "1.#INF", NaNs "1.#QNAN" and the indefinite NaN "-1.#IND".
NumberText floatText(float v);
NumberText intText(std::int32_t n);
// Nonzero is "TRUE", zero "FALSE" (constants of the library).
std::string_view boolText(std::int32_t x);

} // namespace qem
