// A list text parsed whole into its items, for the tools that look at a
// list as a whole (tests, fuzzers, benchmarks). The modules never keep a
// parsed list: they read the items on the fly at every lookup
// (forEachChoice), so this is not part of any deliverable.
#pragma once

#include "modules/dsp/list_choices.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qem {

// The parsed list: names[i] is called values[i], in item order.
struct ChoiceList {
    std::vector<std::string> names;
    std::vector<std::int32_t> values;
};

ChoiceList parseChoices(std::string_view text);

} // namespace qem
