// libFuzzer harness for the MIDI line: for any 32-bit word (the first four
// input bytes, little-endian, missing bytes zero), formatMidiMessage and the
// validator's model write the same text. Bits 24-31 carry no part of a
// message; both must leave them aside.
#include "host/validate/text_model.h"
#include "modules/midi/midi_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, data, size < 4 ? size : 4);
    const auto packed = static_cast<std::int32_t>(bits);
    const std::string model = qem::validate::modelMidiText(packed);
    const std::string product(qem::formatMidiMessage(packed));
    if (model != product) {
        std::fprintf(stderr, "MIDI text differs for 0x%08X: model \"%s\", product \"%s\"\n", static_cast<unsigned>(bits),
                     model.c_str(), product.c_str());
        std::abort();
    }
    return 0;
}
