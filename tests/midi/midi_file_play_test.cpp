// A MIDI file played into the real deliverable through the reference host:
// the file's messages on the sample clock, at its tempo, and what the panel
// shows after every message the module hands it, as qemhost run --midi
// prints it: messages of one instant each show, in file order.
#include "host/core/library.h"
#include "host/core/paths.h"
#include "host/media/midi_file.h"
#include "host/reference/reference_host.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qem::host {
namespace {

using Changes = std::vector<std::pair<std::int64_t, std::string>>;

Changes play(std::int32_t runningMode) {
    std::unique_ptr<Library> lib = Library::load(QEM_MIDI_DELIVERABLE);
    Trace trace;
    ReferenceHost host(*lib, trace);
    Changes changes;
    host.setReportListener([&] { changes.emplace_back(host.clock(), host.shownText()); });
    host.start(false);
    changes.emplace_back(host.clock(), host.shownText());
    Pin* mode = host.findPin("Running Mode");
    EXPECT_NE(mode, nullptr);
    host.setValue(*mode, PinValue{runningMode, {}}, StateChanged);

    const MidiFile file = readMidiFile(platformPath(std::string(QEM_MIDI_TEST_DIR) + "/demo.mid"));
    const MidiSchedule schedule = scheduleMidiFile(file, host.options().sampleRate, host.clock());
    for (const TimedMidiMessage& m : schedule.messages) host.sendMidi(m.sample, m.message);
    host.advanceTo(schedule.endSample);
    host.closeDsp(); // the panel falls back to "No Input"
    host.settle();
    return changes;
}

TEST(MidiFilePlay, DemoFileHideTiming) {
    const Changes expected = {
        {0, "No Input"},
        {0, "Ch:1|St:ProgChange|Preset:5|N/A:0"}, // program, volume and note at one instant: each shows
        {0, "Ch:1|St:CntrChange|Cntr:7 (Main Volume)|Value:100"},
        {0, "Ch:1|St:NoteOn|Key:60 (C4)|Vel:100"},
        {11025, "Ch:1|St:NoteOn|Key:64 (E4)|Vel:100"}, // 0.25 s at 120 bpm
        {22050, "Ch:1|St:NoteOff|Key:60 (C4)|Vel:0"},
        {22050, "Ch:1|St:NoteOff|Key:64 (E4)|Vel:0"},
        {44100, "Ch:1|St:CntrChange|Cntr:64 (Hold Pedal)|Value:127 (On)"},
        {44100, "Ch:1|St:PitchBend|BendLSB:0|BendMSB:64"},
        {44100, "SYSTEM: Begin SysEx|Vender ID:67|Data:16"}, // the MIDI clock at 1.125 s is hidden
        {55125, "Ch:1|St:NoteOff|Key:60 (C4)|Vel:64"},       // 240 bpm after 1 s
        {55125, "Ch:1|St:CntrChange|Cntr:64 (Hold Pedal)|Value:0 (Off)"},
        {55125, "No Input"}, // the DSP half closed
    };
    EXPECT_EQ(play(1), expected);
}

TEST(MidiFilePlay, DemoFileShowAllShowsTheClock) {
    const Changes changes = play(0);
    ASSERT_EQ(changes.size(), 14u);
    EXPECT_EQ(changes[10], (std::pair<std::int64_t, std::string>{49613, "SYSTEM: MIDI Clock"})); // 1.125 s
}

TEST(MidiFilePlay, DemoFileHideSystem) {
    const Changes changes = play(2);
    ASSERT_EQ(changes.size(), 12u); // no SysEx, no clock
    EXPECT_EQ(changes[8], (std::pair<std::int64_t, std::string>{44100, "Ch:1|St:PitchBend|BendLSB:0|BendMSB:64"}));
}

} // namespace
} // namespace qem::host
