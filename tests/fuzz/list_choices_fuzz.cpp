// libFuzzer harness for the list choices parser: for any bytes, the
// product's parseChoices and the validator's model give the same items
// (names and values, in order), and both name lookups alike: the values of
// the first items, one past each, and a value taken from the input.
#include "host/validate/text_model.h"
#include "modules/dsp/choice_list.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void differ(std::string_view text, const std::string& what) {
    std::fprintf(stderr, "list choices differ on %zu bytes: %s\n", text.size(), what.c_str());
    std::abort();
}

// A panel looks names up in at most 999 bytes of list text (what it reads
// from a pin), so the suffix holds at most that much of a name.
void compareSuffix(std::string_view text, std::int32_t value) {
    text = text.substr(0, qem::kChoicesTextMax);
    const std::string model = qem::validate::modelChoiceSuffix(text, value);
    const std::string product(qem::choiceSuffixOf(text, value));
    if (model != product)
        differ(text, "value " + std::to_string(value) + ": model \"" + model + "\", product \"" + product + "\"");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto model = qem::validate::modelParseChoices(text);
    const qem::ChoiceList product = qem::parseChoices(text);
    if (product.names.size() != model.size() || product.values.size() != model.size())
        differ(text, "model " + std::to_string(model.size()) + " items, product " +
                         std::to_string(product.names.size()) + " names and " +
                         std::to_string(product.values.size()) + " values");
    for (std::size_t i = 0; i < model.size(); ++i)
        if (product.names[i] != model[i].name || product.values[i] != model[i].value)
            differ(text, "item " + std::to_string(i) + ": model \"" + model[i].name + "\"=" +
                             std::to_string(model[i].value) + ", product \"" + product.names[i] + "\"=" +
                             std::to_string(product.values[i]));

    std::uint32_t fromInput = 0;
    std::memcpy(&fromInput, data, size < 4 ? size : 4);
    compareSuffix(text, static_cast<std::int32_t>(fromInput));
    // Each lookup parses the whole text again: a few keep the runs quick.
    for (std::size_t i = 0; i < model.size() && i < 8; ++i) {
        compareSuffix(text, model[i].value);
        compareSuffix(text, static_cast<std::int32_t>(static_cast<std::uint32_t>(model[i].value) + 1u));
    }
    return 0;
}
