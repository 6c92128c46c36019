// The validator's own idea of what a panel must show.
//
// Every rule here is written afresh from the module family's documented
// behaviour: the float, integer and boolean texts, the decoded MIDI line and
// the list choices with their name suffix. None of it calls, includes or
// copies the framework's or the modules' code, so a fault in theirs cannot
// hide behind the same fault here. Tests compare the two.
//
// Plain functions of their arguments; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qem::validate {

// A 32-bit float as the panels write it: ten significant digits rounded
// half away from zero, fixed notation from 0.1 up to 1e10, scientific with
// a three-digit exponent otherwise, trailing fraction zeros dropped, the
// point kept; "1.#INF", "-1.#IND", "1.#QNAN" and their signed forms.
std::string modelFloatText(float value);
// Signed decimal.
std::string modelIntText(std::int32_t value);
// "TRUE" for any nonzero value, "FALSE" for zero.
std::string modelBoolText(std::int32_t value);

// The one-line text of a packed MIDI message (status in bits 0-7, data
// bytes above it).
std::string modelMidiText(std::int32_t packed);

// One item of a list choices text.
struct ModelChoice {
    std::string name;
    std::int32_t value = 0;
    bool operator==(const ModelChoice&) const = default;
};
// The items of a list choices text ("Zero=0,One,Two"), in order.
std::vector<ModelChoice> modelParseChoices(std::string_view text);
// " - " and the name of the first item of `text` with that value, or " - ???".
std::string modelChoiceSuffix(std::string_view text, std::int32_t value);

} // namespace qem::validate
