/*
 * Checks the format fields each reader gets from a file, in a fixed order, and throws a
 * SoundFileError with no offset whose reason names the first field out of range.
 */
#include "host/media/sound_channel.h"

#include <iomanip>
#include <sstream>

namespace qem::host {

void checkSoundFormat(int channels, double sampleRate, std::int64_t frames, int channel) {
    const auto fail = [](const std::string& reason) { throw SoundFileError(SoundFileError::kNoOffset, reason); };
    if (channels < 1) fail("the file declares " + std::to_string(channels) + " channels");
    // The test is written as a negation so that a NaN rate is refused as well, since both
    // comparisons are false for NaN.
    if (!(sampleRate >= kMinSoundRate && sampleRate <= kMaxSoundRate)) {
        std::ostringstream rate;
        rate << std::setprecision(10) << sampleRate;
        fail("a sample rate of " + rate.str() + " Hz (1 to 1000000 expected)");
    }
    if (frames < 1) fail("the file holds no samples");
    if (frames > kMaxSoundFrames)
        fail(std::to_string(frames) + " frames, more than the " + std::to_string(kMaxSoundFrames) +
             " the host holds");
    if (channel < 1 || channel > channels)
        fail("there is no channel " + std::to_string(channel) + ": the file has " + std::to_string(channels) +
             (channels == 1 ? " channel (1)" : " channels (1 to " + std::to_string(channels) + ")"));
}

} // namespace qem::host
