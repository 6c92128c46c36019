// Sound files for the reference host: one channel of a recording as the
// 32-bit float samples an audio pin carries, with the file's sample rate.
//
// The native build reads through libsndfile (WAV, AIFF, FLAC and the other
// formats it knows); the win32 build, which has no libsndfile, reads WAV
// with the host's own reader (wav_file.h). Both refuse, with one line naming
// the file and the cause, a file that is empty, cut short, holds no
// channels or no samples, or gives a sample rate outside 1 Hz to 1 MHz, and
// a channel the file does not have. WAV files get the same checks of their
// layout in both builds, so their errors read alike and name a byte offset.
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
