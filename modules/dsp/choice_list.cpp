/*
 * Parses a whole list text into parallel name and value vectors, one entry per item.
 */
#include "modules/dsp/choice_list.h"

namespace qem {

ChoiceList parseChoices(std::string_view text) {
    ChoiceList list;
    forEachChoice(text, [&](std::string_view name, std::int32_t value) {
        list.names.emplace_back(name);
        list.values.push_back(value);
        // Answering false keeps forEachChoice going, so every item is collected.
        return false;
    });
    return list;
}

} // namespace qem
