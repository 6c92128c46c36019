// qemhost run FILE --midi FILE.mid | --audio SOUNDFILE: a file played into
// the module on the sample clock, every value the module hands its panel
// printed with its time and the text the panel shows then.
#include "host/commands/command.h"

#include "host/core/paths.h"
#include "host/core/text.h"
#include "host/media/midi_file.h"
#include "host/media/sound_file.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>

namespace qem::host::commands {
namespace {

// One line of what the module handed its panel: its time, its sample and
// the text the panel shows, e.g. "    0.050000 s  @2205  "2.5"".
void printShown(const ReferenceHost& host, double rate) {
    std::cout << std::fixed << std::setprecision(6) << std::setw(12) << static_cast<double>(host.clock()) / rate
              << " s  @" << host.clock() << "  " << quoteText(host.shownText()) << '\n';
}

// The picture of the last paint, when asked for; a failure is said on
// stderr, and is the status.
int writePicture(const Playback& job, const ReferenceHost& host) {
    if (job.png.empty() || !host.painted()) return kExitOk;
    if (auto why = writePng(job.png, host.lastImage())) {
        std::cout.flush();
        std::cerr << "qemhost: " << job.png << ": cannot write the picture: " << *why << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

// The first input of the DSP half of a data type, or null.
Pin* inputOf(ReferenceHost& host, std::int32_t dataType) {
    for (Pin* p : host.pins())
        if (p->dsp >= 0 && p->dataType == dataType && p->direction == DirIn) return p;
    return nullptr;
}

// What the host cannot play of a file, whatever the module: a time past
// its 32-bit sample clock, or more messages at one sample than it
// delivers. Said as a fault of the file, naming the place in it.
std::optional<FileError> unplayable(const MidiFile& song, const MidiSchedule& schedule, double rate) {
    constexpr std::int64_t kClockEnd = 0x7FFFFFFF;
    const auto seconds = [](double s) {
        std::ostringstream out;
        out << std::fixed << std::setprecision(1) << s << " s";
        return out.str();
    };
    const std::string clockEnd = "the end of the host's 32-bit sample clock, " +
                                 seconds(static_cast<double>(kClockEnd) / rate) + " at " +
                                 std::to_string(static_cast<long long>(rate)) + " Hz";
    const int most = InstanceOptions{}.maxEventsAtOneSample;
    for (std::size_t i = 0, first = 0; i < schedule.messages.size(); ++i) {
        const MidiFileEvent& e = song.events[i];
        if (schedule.messages[i].sample > kClockEnd)
            return FileError(e.offset, "the message at tick " + std::to_string(e.tick) + " lies at " +
                                           seconds(e.seconds) + ", past " + clockEnd);
        if (schedule.messages[i].sample != schedule.messages[first].sample) first = i;
        if (static_cast<int>(i - first) == most)
            return FileError(song.events[first].offset,
                             "more than " + std::to_string(most) + " messages fall on sample " +
                                 std::to_string(schedule.messages[first].sample) + " (tick " +
                                 std::to_string(song.events[first].tick) + "): the host delivers at most " +
                                 std::to_string(most) + " events at one sample");
    }
    if (schedule.endSample > kClockEnd)
        return FileError(FileError::kNoOffset,
                         "the file ends at " + seconds(song.lengthSeconds) + ", past " + clockEnd);
    return std::nullopt;
}

} // namespace

// Plays a Standard MIDI File into the module's MIDI input at the file's
// tempo on the sample clock, and prints, as a terminal MIDI monitor does,
// the text the panel shows after every message the module hands it: so
// every message the module accepts is a line, those of one instant
// included. With perBlock, what a panel repainted once per block would
// show: a line at each block's end whose text changed. The messages are
// queued a stretch at a time, so a long file runs in flat memory.
int playMidi(const Playback& job) {
    MidiFile song;
    MidiSchedule schedule;
    try {
        if (auto other = notAFile(job.path)) throw FileError(FileError::kNoOffset, "is " + *other + ", not a file");
        song = readMidiFile(platformPath(job.path));
        schedule = scheduleMidiFile(song, job.host.sampleRate);
        if (auto fault = unplayable(song, schedule, job.host.sampleRate)) throw *fault;
    } catch (const FileError& e) {
        std::cerr << "qemhost: " << e.of(job.path).what() << '\n';
        return kExitLoad;
    }
    std::unique_ptr<Library> lib = Library::load(job.file);
    Trace tracer(job.trace ? &std::cout : nullptr);
    ReferenceHost host(*lib, tracer, job.host);
    const double rate = host.options().sampleRate;
    int reports = 0;
    host.setReportListener([&] {
        ++reports;
        if (!job.perBlock) printShown(host, rate);
    });
    host.start(false);
    if (inputOf(host, DataMidi) == nullptr) {
        std::cerr << "qemhost: " << job.file << ": --midi needs a MIDI input pin, which it has not\n";
        return kExitLoad;
    }
    if (job.runningMode) {
        Pin* mode = host.findPin("Running Mode");
        if (mode == nullptr) {
            std::cerr << "qemhost: " << job.file << ": --running-mode needs a \"Running Mode\" pin, which it has not\n";
            return kExitUsage;
        }
        host.setValue(*mode, PinValue{*job.runningMode, {}}, StateChanged);
    }

    printShown(host, rate);
    std::string shown = host.shownText();
    std::size_t next = 0;
    const auto queueBefore = [&](std::int64_t end) {
        for (; next < schedule.messages.size() && schedule.messages[next].sample < end; ++next)
            host.sendMidi(schedule.messages[next].sample, schedule.messages[next].message);
    };
    const auto printIfChanged = [&] {
        if (!job.perBlock || host.shownText() == shown) return;
        shown = host.shownText();
        printShown(host, rate);
    };
    const std::int64_t end = std::max<std::int64_t>(schedule.endSample, host.clock());
    const std::int64_t block = host.options().blockSize;
    for (std::int64_t at = host.clock();;) {
        // A block at a time, or a second at a time; the last stretch takes
        // the messages at the very end too (advanceTo delivers what is due
        // where it stops).
        at = std::min(end, job.perBlock ? (at / block + 1) * block : at + static_cast<std::int64_t>(rate));
        queueBefore(at == end ? std::numeric_limits<std::int64_t>::max() : at);
        host.advanceTo(at);
        host.forgetRequestsBefore(host.requests().size()); // nothing here looks back at them
        printIfChanged();
        if (at == end) break;
    }
    host.setReportListener(nullptr); // what closing the module hands over is not the file's
    std::cout << schedule.messages.size() << " message(s) played in " << std::fixed << std::setprecision(6)
              << static_cast<double>(host.clock()) / rate << " s; " << reports << " handed to the panel\n";
    return writePicture(job, host);
}

// Plays one channel of a sound file into the module's audio input, streaming
// from sample 0 at the file's sample rate, and prints every report the
// module hands its panel with its time. Where the file ends the input falls
// silent and static (0 from that sample on, with a static pin state), as a
// player that stops; the clock runs on until the module has settled (made
// the idle request with nothing queued), at most one second more.
int playAudio(const Playback& job) {
    SoundChannel sound;
    try {
        if (auto other = notAFile(job.path))
            throw SoundFileError(SoundFileError::kNoOffset, "is " + *other + ", not a file");
        sound = readSoundChannel(platformPath(job.path), job.channel);
    } catch (const SoundFileError& e) {
        std::cerr << "qemhost: " << e.of(job.path).what() << '\n';
        return kExitLoad;
    }
    std::unique_ptr<Library> lib = Library::load(job.file);
    Trace tracer(job.trace ? &std::cout : nullptr);
    HostOptions options = job.host;
    options.sampleRate = static_cast<float>(sound.sampleRate);
    ReferenceHost host(*lib, tracer, options);
    int reports = 0;
    host.setReportListener([&] {
        ++reports;
        printShown(host, sound.sampleRate);
    });
    host.start(false);
    Pin* input = inputOf(host, DataAudio);
    if (input == nullptr) {
        std::cerr << "qemhost: " << job.file << ": --audio needs an audio input pin, which it has not\n";
        return kExitLoad;
    }
    const auto frames = static_cast<std::int64_t>(sound.samples.size());
    const std::string what = "sound " + quoteText(job.path) + " channel " + std::to_string(job.channel);
    host.feedAudio(*input, Signal::samples(std::move(sound.samples), what), StateStreaming);
    // A second at a time, letting go of the requests behind: nothing here
    // looks back at them, and a long file would otherwise keep them all.
    for (std::int64_t at = 0; at < frames;) {
        at = std::min(frames, at + static_cast<std::int64_t>(sound.sampleRate));
        host.advanceTo(at);
        host.forgetRequestsBefore(host.requests().size());
    }
    host.feedAudio(*input, Signal::constant(0.0f), StateStatic); // the file is over
    const auto tail = frames + static_cast<std::int64_t>(sound.sampleRate);
    const std::int64_t block = host.options().blockSize;
    while (!host.dspAtRest() && host.clock() < tail) // to block ends, as a host's blocks run
        host.advanceTo(std::min(tail, (host.clock() / block + 1) * block));
    host.setReportListener(nullptr); // what closing the module hands over is not the file's

    std::cout << frames << " frame(s) of channel " << job.channel << " of " << sound.channels << " (" << sound.encoding
              << ", " << std::defaultfloat << sound.sampleRate << " Hz) played in " << std::fixed
              << static_cast<double>(frames) / sound.sampleRate
              << " s; " << reports << " report(s); "
              << (host.dspAtRest() ? "the module settled by " : "the module had not settled by ")
              << static_cast<double>(host.clock()) / sound.sampleRate << " s\n";
    return writePicture(job, host);
}

} // namespace qem::host::commands
