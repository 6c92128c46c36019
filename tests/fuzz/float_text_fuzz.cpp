// libFuzzer harness for the float text: for any 4-byte pattern (the first
// four input bytes, little-endian, missing bytes zero), floatText and the
// validator's exact model write the same text.
#include "framework/value_text.h"
#include "host/validate/text_model.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, data, size < 4 ? size : 4);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    const std::string model = qem::validate::modelFloatText(value);
    const std::string product(qem::floatText(value));
    if (model != product) {
        std::fprintf(stderr, "float text differs for 0x%08X: model \"%s\", product \"%s\"\n",
                     static_cast<unsigned>(bits), model.c_str(), product.c_str());
        std::abort();
    }
    return 0;
}
