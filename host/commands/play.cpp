// qemhost run FILE --midi FILE.mid | --audio SOUNDFILE: a file played into
// the module on the sample clock, every change the panel shows printed with
// its time.
#include "host/commands/command.h"

#include "host/core/paths.h"
#include "host/core/text.h"
#include "host/midi_file.h"
#include "host/sound_file.h"

#include <algorithm>
#include <iomanip>
#include <iostream>

namespace qem::host::commands {

// Plays a Standard MIDI File into the module at the file's tempo on the
// sample clock and prints every change of the shown text with its time, as
// a terminal MIDI monitor does. Messages at one instant are delivered
// together, so the panel shows the last of them.
int playMidi(const std::string& file, const std::string& midiPath, std::optional<int> runningMode, bool trace,
             const std::string& png, SessionOptions options) {
    MidiFile song;
    try {
        if (auto other = notAFile(midiPath)) throw MidiFileError(MidiFileError::kNoOffset, "is " + *other + ", not a file");
        song = readMidiFile(platformPath(midiPath));
    } catch (const MidiFileError& e) {
        std::cerr << "qemhost: " << e.of(midiPath).what() << '\n';
        return kExitLoad;
    }
    std::unique_ptr<Library> lib = Library::load(file);
    Trace tracer(trace ? &std::cout : nullptr);
    Session session(*lib, tracer, options);
    session.start(false);
    if (runningMode) {
        Pin* mode = session.findPin("Running Mode");
        if (mode == nullptr) {
            std::cerr << "qemhost: " << file << ": --running-mode needs a \"Running Mode\" pin, which it has not\n";
            return kExitUsage;
        }
        session.setValue(*mode, PinValue{*runningMode, {}}, StateChanged);
    }
    const MidiSchedule schedule = scheduleMidiFile(song, session.options().sampleRate, session.clock());
    for (const TimedMidiMessage& m : schedule.messages) session.sendMidi(m.sample, m.message);

    std::string shown = session.shownText();
    auto print = [&] {
        double seconds = static_cast<double>(session.clock()) / session.options().sampleRate;
        std::cout << std::fixed << std::setprecision(6) << std::setw(12) << seconds << " s  @" << session.clock()
                  << "  " << quoteText(shown) << '\n';
    };
    print();
    for (const TimedMidiMessage& m : schedule.messages) {
        if (m.sample > session.clock() || m.sample == 0) session.advanceTo(m.sample);
        session.forgetRequestsBefore(session.requests().size()); // nothing here looks back at them
        if (session.shownText() != shown) {
            shown = session.shownText();
            print();
        }
    }
    session.advanceTo(std::max<std::int64_t>(schedule.endSample, session.clock()));
    std::cout << schedule.messages.size() << " message(s) played in "
              << static_cast<double>(session.clock()) / session.options().sampleRate << " s\n";
    if (!png.empty() && session.painted()) {
        if (auto why = writePng(png, session.lastImage())) {
            std::cout.flush();
            std::cerr << "qemhost: " << png << ": cannot write the picture: " << *why << '\n';
            return kExitFailed;
        }
    }
    return kExitOk;
}

// Plays one channel of a sound file into the module's audio input, streaming
// from sample 0 at the file's sample rate, and prints every report the
// module hands its panel with its time. Where the file ends the input falls
// silent and static (0 from that sample on, with a static pin state), as a
// player that stops; the clock runs on until the module has settled (made
// the idle request with nothing queued), at most one second more.
int playAudio(const std::string& file, const std::string& soundPath, int channel, bool trace,
              const std::string& png, SessionOptions options) {
    SoundChannel sound;
    try {
        if (auto other = notAFile(soundPath))
            throw SoundFileError(SoundFileError::kNoOffset, "is " + *other + ", not a file");
        sound = readSoundChannel(platformPath(soundPath), channel);
    } catch (const SoundFileError& e) {
        std::cerr << "qemhost: " << e.of(soundPath).what() << '\n';
        return kExitLoad;
    }
    std::unique_ptr<Library> lib = Library::load(file);
    Trace tracer(trace ? &std::cout : nullptr);
    options.sampleRate = static_cast<float>(sound.sampleRate);
    Session session(*lib, tracer, options);
    int reports = 0;
    session.setReportListener([&] {
        ++reports;
        double seconds = static_cast<double>(session.clock()) / sound.sampleRate;
        std::cout << std::fixed << std::setprecision(6) << std::setw(12) << seconds << " s  @" << session.clock()
                  << "  " << quoteText(session.shownText()) << '\n';
    });
    session.start(false);
    Pin* input = nullptr;
    for (Pin* p : session.pins())
        if (input == nullptr && p->dsp >= 0 && p->dataType == DataAudio && p->direction == DirIn) input = p;
    if (input == nullptr) {
        std::cerr << "qemhost: " << file << ": --audio needs an audio input pin, which it has not\n";
        return kExitUsage;
    }
    const auto frames = static_cast<std::int64_t>(sound.samples.size());
    const std::string what = "sound " + quoteText(soundPath) + " channel " + std::to_string(channel);
    session.feedAudio(*input, Signal::samples(std::move(sound.samples), what), StateStreaming);
    // A second at a time, letting go of the requests behind: nothing here
    // looks back at them, and a long file would otherwise keep them all.
    for (std::int64_t at = 0; at < frames;) {
        at = std::min(frames, at + static_cast<std::int64_t>(sound.sampleRate));
        session.advanceTo(at);
        session.forgetRequestsBefore(session.requests().size());
    }
    session.feedAudio(*input, Signal::constant(0.0f), StateStatic); // the file is over
    const auto tail = frames + static_cast<std::int64_t>(sound.sampleRate);
    const std::int64_t block = session.options().blockSize;
    while (!session.dspAtRest() && session.clock() < tail) // to block ends, as a host's blocks run
        session.advanceTo(std::min(tail, (session.clock() / block + 1) * block));

    std::cout << frames << " frame(s) of channel " << channel << " of " << sound.channels << " (" << sound.encoding
              << ", " << std::defaultfloat << sound.sampleRate << " Hz) played in " << std::fixed
              << static_cast<double>(frames) / sound.sampleRate
              << " s; " << reports << " report(s); "
              << (session.dspAtRest() ? "the module settled by " : "the module had not settled by ")
              << static_cast<double>(session.clock()) / sound.sampleRate << " s\n";
    if (!png.empty() && session.painted()) {
        if (auto why = writePng(png, session.lastImage())) {
            std::cout.flush();
            std::cerr << "qemhost: " << png << ": cannot write the picture: " << *why << '\n';
            return kExitFailed;
        }
    }
    return kExitOk;
}

} // namespace qem::host::commands
