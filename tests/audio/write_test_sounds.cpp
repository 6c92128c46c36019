// Writes the sound files the command tests play, into the folder given:
//   write_test_sounds DIR          the files of tests/audio/CMakeLists.txt
//   write_test_sounds DIR corpus   the fuzzer's seeds (tests/fuzz/corpus/wav_file)
#include "tests/audio/wav_writer.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace qem::test;

namespace {

// Builds interleaved frames with v in the first channel and other in the rest: constant(0.5, 2, 2,
// -0.125) gives 0.5, -0.125, 0.5, -0.125.
std::vector<double> constant(double v, int frames, int channels = 1, double other = 0) {
    std::vector<double> s;
    for (int i = 0; i < frames; ++i) {
        s.push_back(v);
        for (int c = 1; c < channels; ++c) s.push_back(other);
    }
    return s;
}

// Writes value little-endian over bytes bytes at offset at; with this fmt layout, channels sit at
// 22 and the sample rate at 24.
Bytes patched(Bytes b, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: write_test_sounds DIR [corpus]\n");
        // 64 is the usage-error code of sysexits.h.
        return 64;
    }
    const std::string dir = argv[1];
    bool ok = true;
    // writeFile is called first, so a failed file does not stop the later writes, and ok remembers
    // any failure.
    auto write = [&](const char* name, const Bytes& b) { ok = writeFile(dir + "/" + name, b) && ok; };
    // The corpus set varies encoding, channel count and chunk order, each file a valid one.
    if (argc > 2 && std::string(argv[2]) == "corpus") {
        write("pcm16_mono.wav", wavFile({1, 1, 44100, 16}, {0.5, -0.5, 0.25, 0}));
        write("pcm8_stereo.wav", wavFile({1, 2, 8000, 8}, {0.5, -0.5, 1, -1}));
        write("pcm24_list.wav", WavBuilder()
                                    .chunk("LIST", Bytes(5, 'a'))
                                    .fmt({1, 1, 48000, 24})
                                    .data(encodeSamples({1, 1, 48000, 24}, {0.1, -0.1}))
                                    .bytes());
        write("float32_ext.wav", wavFile({0xFFFE, 2, 96000, 32, 3}, {0.5, -0.25}));
        write("float64.wav", wavFile({3, 1, 22050, 64}, {0.125}));
        write("pcm32_data_first.wav", WavBuilder()
                                          .data(encodeSamples({1, 1, 44100, 32}, {-1, 1}))
                                          .fmt({1, 1, 44100, 32})
                                          .bytes());
        return ok ? 0 : 1;
    }
    // Played by the Volts monitor: a mean known in advance.
    write("quarter.wav", wavFile({1, 1, 44100, 16}, constant(0.25, 22050)));              // 0.5 s of 0.25
    write("stereo48.wav", wavFile({1, 2, 48000, 24}, constant(0.5, 4800, 2, -0.125)));  // 0.1 s, two levels
    write("float22.wav", wavFile({3, 1, 22050, 32}, constant(0.75, 2205)));             // 0.1 s of 0.75
    // Refused.
    const Bytes good = wavFile({1, 1, 44100, 16}, constant(0.25, 100));
    write("empty.wav", {});
    // good holds 100 samples, 200 data bytes; cutting 51 leaves 149, ending halfway through a
    // sample.
    write("truncated.wav", Bytes(good.begin(), good.end() - 51));
    write("zero_channels.wav", patched(good, 22, 0, 2));
    write("rate_zero.wav", patched(good, 24, 0, 4));
    write("rate_negative.wav", patched(good, 24, 0xFFFF3CB0u, 4)); // -50000 as a signed field
    // 2000000 Hz is above the 1 MHz the reader accepts.
    write("rate_huge.wav", patched(good, 24, 2000000, 4));
    return ok ? 0 : 1;
}
