// Hostile but possible values a host may hand a module, drawn from a seeded
// source: what the validator's sessions are made of. The same seed draws
// the same values in every build.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qem::validate {

// A reusable source of hostile values and decisions, seeded.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    std::uint64_t next();
    std::uint32_t bits32() { return static_cast<std::uint32_t>(next() >> 32); }
    // 0 .. n-1 (n > 0).
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>((next() >> 32) * n >> 32); }
    bool chance(std::uint32_t percent) { return below(100) < percent; }
    std::int32_t between(std::int32_t lo, std::int32_t hi); // inclusive
    template <class T> const T& pick(const std::vector<T>& v) { return v[below(static_cast<std::uint32_t>(v.size()))]; }

private:
    std::uint64_t state_;
};

namespace hostile {

// Float bits: the specials (every NaN form, infinities, subnormals,
// negative zero, the extremes), any bits, or plain decimals.
std::int32_t floatBits(Random& r);
// 32-bit integers: the extremes and their neighbours, any bits, or small.
std::int32_t intBits(Random& r);
// A value for a pin of the data type (booleans: 0, 1 or any integer).
std::int32_t valueBits(Random& r, std::int32_t type);
float hostileFloat(Random& r);
// Texts: empty, of a megabyte, of control and high bytes, of any bytes.
std::string hostileText(Random& r);
// A list text of about `size` bytes: numbered names, some with values.
std::string listOfSize(Random& r, std::size_t size);
// "List Choices" texts: the family's, 998 to 5000 bytes, malformed
// numbers, duplicates, high bytes.
std::string hostileChoices(Random& r);
// A packed MIDI message: a common one, or any three bytes.
std::int32_t midiMessage(Random& r);
std::int32_t runningMode(Random& r);
// A pin state: 0, 1, 2 and others.
std::int32_t pinState(Random& r);
// An audio signal: constant, sine, noise, +-1e30, a large sum of small samples.
std::function<float(std::int64_t)> signal(Random& r);
float sampleRate(Random& r);
std::int32_t blockSize(Random& r);
// A background colour, or none (negative).
std::int32_t background(Random& r);
std::int32_t width(Random& r);
// An address no module may touch: inside the first page, which no process
// maps, so a module that does crashes at once.
void* poison(Random& r);

} // namespace hostile
} // namespace qem::validate
