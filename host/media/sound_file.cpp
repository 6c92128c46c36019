#include "host/media/sound_file.h"

#include "host/core/paths.h"
#include "host/media/wav_file.h"

#include <cstdio>
#include <memory>

namespace qem::host {

#if QEM_SOUND_SNDFILE
// sound_file_sndfile.cpp: any format libsndfile reads.
SoundChannel readWithSndfile(const std::filesystem::path& path, int channel);
#endif

SoundChannel readSoundChannel(const std::filesystem::path& file, int channel) {
    const std::string path = pathText(file);
    // What every build says alike: the file cannot be opened, or is empty.
    std::uint8_t head[12];
    std::size_t got = 0;
    {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(openFile(file, "rb"), &std::fclose);
        if (!f) throw SoundFileError(SoundFileError::kNoOffset, "cannot open the file", path);
        got = std::fread(head, 1, sizeof head, f.get());
        if (got == 0 && std::ferror(f.get()))
            throw SoundFileError(SoundFileError::kNoOffset, "cannot read the file (is it a folder?)", path);
    }
    if (got == 0) throw SoundFileError(SoundFileError::kNoOffset, "the file is empty", path);
#if QEM_SOUND_SNDFILE
    // One road for a WAV file in both builds: the host's own reader, so
    // that both play and refuse the same files with the same words.
    if (looksLikeWav(head, got)) return readWavFile(file, channel);
    return readWithSndfile(file, channel);
#else
    return readWavFile(file, channel);
#endif
}

const char* soundReaderName() {
#if QEM_SOUND_SNDFILE
    return "the host's own WAV reader (8/16/24/32-bit PCM and 32/64-bit float WAV), and libsndfile for AIFF, FLAC "
           "and the other formats it reads";
#else
    return "the host's own WAV reader: 8/16/24/32-bit PCM and 32/64-bit float WAV";
#endif
}

} // namespace qem::host
