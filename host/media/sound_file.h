// Sound files for the reference host: one channel of a recording as the
// 32-bit float samples an audio pin carries, with the file's sample rate.
//
// Both builds read a WAV file (RIFF, RIFX or RF64, wav_file.h) with the
// host's own reader, one road each: they play and refuse the same WAV files
// with the same words, which name a byte offset. The native build reads the
// other formats (AIFF, FLAC, ...) through libsndfile; the win32 build, which
// has no libsndfile, reads WAV only. Every file is refused, with one line
// naming the file and the cause, when it is empty, cut short, holds no
// channels or no samples, gives a sample rate outside 1 Hz to 1 MHz, or
// lacks the channel asked for.
#pragma once

#include "host/media/sound_channel.h"

#include <filesystem>
#include <string>

namespace qem::host {

// Reads one channel (counted from 1) of the file at path (the platform's,
// core/paths.h). Throws SoundFileError, whose what() starts with the path.
SoundChannel readSoundChannel(const std::filesystem::path& path, int channel);

// What readSoundChannel reads with in this build, for --help:
// "libsndfile (WAV, AIFF, FLAC, ...)" or the host's own WAV reader.
const char* soundReaderName();

} // namespace qem::host
