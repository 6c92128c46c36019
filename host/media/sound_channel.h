// One channel of a sound file as the host holds it, and what every reader
// of the host checks of a file's format: the readers' shared types (the
// host's own WAV reader, wav_file.h, and libsndfile natively).
#pragma once

#include "host/media/file_error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qem::host {

// A file that cannot be read or played, e.g. "take.wav: byte offset 40: the
// data chunk declares 88200 bytes but 956 follow".
using SoundFileError = FileError;

// Sample rates a file may give. Below 1 Hz a rate cannot time a sample (0,
// negative); the fastest audio formats in use run at 768 kHz, so a rate
// above 1 MHz is a damaged field, not a recording. Within the range every
// integer rate is exact in the single-precision rate the host hands a module.
inline constexpr double kMinSoundRate = 1.0;
inline constexpr double kMaxSoundRate = 1000000.0;

// The longest channel the host holds: 2^28 frames (1 GiB of floats; 101
// minutes at 44.1 kHz), well inside the host's 31-bit sample clock.
inline constexpr std::int64_t kMaxSoundFrames = std::int64_t{1} << 28;

struct SoundChannel {
    int channels = 0;          // channels in the file
    int channel = 0;           // the one read, counted from 1
    double sampleRate = 0;     // frames per second
    std::string encoding;      // e.g. "WAV, 16-bit PCM"
    std::vector<float> samples; // the channel's samples, one per frame
};

// Checks what every reader checks of a file's format: at least one channel,
// a sample rate in range, at least one frame and at most kMaxSoundFrames, and
// channel (counted from 1) among the file's. Throws SoundFileError without
// an offset.
void checkSoundFormat(int channels, double sampleRate, std::int64_t frames, int channel);

} // namespace qem::host
