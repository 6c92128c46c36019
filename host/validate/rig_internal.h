// What the three parts of the validator's rig share (rig.cpp: the life and
// the calls; rig_requests.cpp: every request checked; rig_paint.cpp: what
// the panel shows, paints and threads). Internal to them.
#pragma once

#include "host/validate/rig.h"

#include <cstddef>
#include <string>

namespace qem::validate::rig {

inline constexpr std::size_t kNameBound = 1024;       // pin names
inline constexpr std::size_t kMaxPending = 100000;    // calls a module may keep scheduled
inline constexpr int kMaxDeliveriesAtOneSample = 10000;

inline std::string num(HostWord v) { return std::to_string(static_cast<long long>(v)); }
inline const char* sideName(Half s) { return s == Half::Dsp ? "DSP" : "panel"; }

} // namespace qem::validate::rig
