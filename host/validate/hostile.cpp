/*
 * Draws hostile inputs for the validator from a seeded Random: float and integer bit patterns,
 * texts, list choices, MIDI messages, pin states, signals, sample rates, block sizes, widths and
 * pointers. Random::next steps a 64-bit state, so one seed gives the same sequence on every build,
 * and between maps it onto an inclusive range. Each generator mixes hand-picked edge values with
 * fully random ones, and every draw advances the one shared Random, so the order of calls decides
 * which values a run sees.
 */
#include "host/validate/hostile.h"

#include "host/validate/wire.h"

#include <bit>
#include <cmath>

namespace qem::validate {

std::uint64_t Random::next() {
    // splitmix64: a well-mixed stream from any seed, the same everywhere.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::int32_t Random::between(std::int32_t lo, std::int32_t hi) {
    // The span is taken in 64 bits so the whole int32 range fits: between(-120, 120) has span 241
    // and answers -120 plus next() % 241, from -120 to 120, and between(INT32_MIN, INT32_MAX) has
    // span 2^32 without overflow.
    const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo) + 1;
    return static_cast<std::int32_t>(lo + static_cast<std::int64_t>(next() % span));
}

namespace hostile {

using namespace wire;

std::int32_t floatBits(Random& r) {
    static const std::vector<std::uint32_t> special = {
        0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x3DCCCCCD, 0x40200000, 0x42C80000, 0x4E6E6B28,
        0x501502F9, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000, 0x7F800001, 0xFF800001, 0x7FFFFFFF,
        0xFFFFFFFF, 0x7FC00001, 0x00000001, 0x807FFFFF, 0x007FFFFF, 0x00800000, 0x7F7FFFFF, 0xFF7FFFFF,
        0x3D4CCCCD, 0x3C23D70A, 0x4B800001, 0x3EAAAAAB};
    // An edge pattern from the list, any 32-bit pattern, or, for the other values of below(4), a
    // decimal float in hundredths between -10000 and 10000.
    switch (r.below(4)) {
    case 0: return static_cast<std::int32_t>(r.pick(special));
    case 1: return static_cast<std::int32_t>(r.bits32());
    default: return std::bit_cast<std::int32_t>(static_cast<float>(r.between(-1000000, 1000000)) / 100.0f);
    }
}

std::int32_t intBits(Random& r) {
    static const std::vector<std::int32_t> special = {0, 1, -1, 3, 20, 100, 11, INT32_MIN, INT32_MAX, 16777216,
                                                      16777217, -16777217, 32767, -32768, 2147483520, 1000};
    switch (r.below(3)) {
    case 0: return r.pick(special);
    case 1: return static_cast<std::int32_t>(r.bits32());
    default: return r.between(-120, 120);
    }
}

std::int32_t valueBits(Random& r, std::int32_t type) {
    switch (type) {
    case kFloat: return floatBits(r);
    // Bool pins get 0 or 1 about half the time and otherwise any int, including values that are
    // neither.
    case kBool: return r.chance(50) ? static_cast<std::int32_t>(r.below(2)) : intBits(r);
    default: return intBits(r);
    }
}

std::string hostileText(Random& r) {
    switch (r.below(9)) {
    case 0: return {};
    case 1: return "Hello, patch";
    case 2: return std::string(std::size_t(1) << 20, 'x'); // a megabyte
    case 3: return "\x01\x02\t\n\r\x1b\x7f control";
    case 4: return "\xe9t\xe9 \xa0\xff\x80\x9f high bytes";
    case 5: return std::string(r.between(1, 5000), 'w');
    case 6: return "%s%n%x{}\\\"";
    default: {
        std::string s;
        // Bytes 1 to 255 only, so the text never holds a zero byte within it.
        for (int i = r.between(1, 64); i > 0; --i) s += static_cast<char>(r.between(1, 255));
        return s;
    }
    }
}

// A list text of about `size` bytes: numbered names, some with values.
std::string listOfSize(Random& r, std::size_t size) {
    std::string s;
    // Appends whole entries until the text reaches the size, then cuts it there, so the last entry
    // may end mid-name or mid-value; 998, 999 and 1000 land around the 1000 the panel-requests
    // check names.
    for (int i = 0; s.size() < size; ++i) {
        s += 'N';
        s += std::to_string(i);
        if (r.chance(20)) {
            s += '=';
            s += std::to_string(r.between(-50, 5000));
        }
        s += ',';
    }
    s.resize(size);
    return s;
}

std::string hostileChoices(Random& r) {
    // Bytes the system code page maps both ways (Windows-1252 has no 0x81,
    // 0x8D, 0x8F, 0x90 or 0x9D), so a name reads back as it was written.
    switch (r.below(12)) {
    case 0: return "Zero=0,One,Two,Three,Four,Five,Six,Seven,Eight,Nine,Ten,Twenty=20,Fifty=50,One Hundred=100";
    case 1: return "Ichi=1,Ni,San,Shi,Go,Ju=10";
    case 2: return {};
    case 3: return listOfSize(r, 998);
    case 4: return listOfSize(r, 999);
    case 5: return listOfSize(r, 1000);
    case 6: return listOfSize(r, 5000);
    case 7: return "A=0x,B=08,C=+-3,D= 12,E=99999999999,F=-99999999999,G=0x7fffffff,H=-0x80000000,I=077";
    case 8: return "A=3,B=3,A=3,,,=5,C=,D=x";
    case 9: return "\xe9t\xe9=1,caf\xe9,\xa0\xff=-2,\x80uro";
    case 10: return ",,,";
    default: {
        std::string s;
        for (int i = r.between(1, 40); i > 0; --i) {
            const char* pieces[] = {"A", "=", ",", "0x1F", "-", "7", " ", "\t", "+", "z", "08", "0"};
            s += pieces[r.below(12)];
        }
        return s;
    }
    }
}

std::int32_t midiMessage(Random& r) {
    static const std::vector<std::int32_t> common = {0x643C90, 0x003C90, 0x403C80, 0x7F40B0, 0x0040B0, 0x0005C0,
                                                     0x0040D0, 0x4000E0, 0xF8, 0xFE, 0xFF, 0x1043F0, 0x0032F1,
                                                     0x0302F2, 0x05F3, 0xF4, 0x02F5, 0xF6, 0xF7, 0xFA, 0xFB,
                                                     0xFC, 0xFD, 0x0100F8, 0x7F7F00, 0x112233, 0xF9};
    if (r.chance(40)) return r.pick(common);
    return static_cast<std::int32_t>(r.bits32() & 0xFFFFFF);
}

std::int32_t runningMode(Random& r) {
    static const std::vector<std::int32_t> modes = {0, 1, 2, 1, 0, 2, 3, 5, -1, 32767, -32768};
    return r.pick(modes);
}

std::int32_t pinState(Random& r) {
    static const std::vector<std::int32_t> states = {kChanged, kChanged, kStreaming, kStatic, kChanged, 3, -1, 7};
    return r.pick(states);
}

std::function<float(std::int64_t)> signal(Random& r) {
    // Drawn before the case is chosen, and no case draws more, so each lambda reads only these
    // copies and never touches r later.
    const float level = std::bit_cast<float>(floatBits(r));
    const float a = static_cast<float>(r.between(-1000, 1000)) / 1000.0f;
    const float f = static_cast<float>(r.between(1, 2000));
    const std::uint64_t seed = r.next();
    switch (r.below(6)) {
    case 0: return [level](std::int64_t) { return level; };
    case 1:
        // The phase restarts every 44100 samples, since n is reduced modulo 44100 before the float
        // product.
        return [a, f](std::int64_t n) { return a * std::sin(6.2831853f * f * static_cast<float>(n % 44100) / 44100.0f); };
    case 2:
        return [seed](std::int64_t n) {
            // A per-sample hash of seed and n: z >> 40 keeps 24 bits, 0 to 16777215, and
            // subtracting 2^23 then dividing by 2^23 gives noise in [-1, 1).
            std::uint64_t z = seed + static_cast<std::uint64_t>(n) * 0x9E3779B97F4A7C15ull;
            z = (z ^ (z >> 31)) * 0xBF58476D1CE4E5B9ull;
            return static_cast<float>(static_cast<std::int32_t>(z >> 40) - (1 << 23)) / static_cast<float>(1 << 23);
        };
    // Alternates +1e30 and -1e30, magnitudes whose squares overflow single precision.
    case 3: return [](std::int64_t n) { return n % 2 == 0 ? 1.0e30f : -1.0e30f; };
    case 4: return [a](std::int64_t) { return a; };
    default: return [](std::int64_t n) { return n == 0 ? 1.0e8f : 1.0e-3f; }; // a large sum, small samples
    }
}

float sampleRate(Random& r) {
    // The edges 1, 19.9, 20 and 768000 sit beside the common rates.
    static const std::vector<float> rates = {44100.0f, 48000.0f, 22050.0f, 96000.0f, 8000.0f, 192000.0f,
                                             11025.0f, 44100.0f, 48000.0f, 1.0f, 19.9f, 20.0f, 768000.0f};
    return r.pick(rates);
}

std::int32_t blockSize(Random& r) {
    static const std::vector<std::int32_t> sizes = {1, 2, 3, 16, 64, 100, 128, 441, 512, 1024, 4096};
    return r.chance(70) ? r.pick(sizes) : r.between(1, 4096);
}

std::int32_t background(Random& r) {
    // Negative values from -1 to -1000, else the low 24 bits of a random word.
    if (r.chance(40)) return -1 - static_cast<std::int32_t>(r.below(1000));
    return static_cast<std::int32_t>(r.bits32() & 0xFFFFFF);
}

std::int32_t width(Random& r) {
    static const std::vector<std::int32_t> widths = {0, 1, 2, 3, 7, 100, 120, 260, 400};
    return r.chance(80) ? r.pick(widths) : r.between(-5, 2048);
}

// A nonzero address near the bottom of memory, 16 plus below(4000).
void* poison(Random& r) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(16 + r.below(4000))); }

float hostileFloat(Random& r) { return std::bit_cast<float>(floatBits(r)); }

} // namespace hostile
} // namespace qem::validate
