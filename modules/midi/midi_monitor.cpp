/*
 * Shows the latest MIDI message. The DSP half drops messages its running mode excludes, stores
 * each other one in out_ and signals a state change on pin 0. The panel reads the message from its
 * input pin, filters again with its own test and shows the decoded line. A message of 0 means no
 * input, and both halves reset to it when they start.
 */
#include "modules/midi/midi_monitor.h"

#include "framework/pin_table.h"
#include "modules/midi/midi_text.h"

namespace qem {

namespace {
constexpr char kRunningModeChoices[] = "Show All=0,Hide Timing,Hide System";

constexpr PinRow kPins[] = {
    {.direction = DirOut, .dataType = DataInt, .name = kDspToGuiOutName, .defaultValue = "0",
     .flags = PinFlagsDspToGuiOut},
    {.direction = DirIn, .dataType = DataInt, .name = kDspToGuiInName, .defaultValue = "0",
     .flags = PinFlagsDspToGuiIn},
    {.direction = DirIn, .dataType = DataMidi, .name = "MIDI", .flags = PinFlagsInput},
    {.direction = DirSetting, .dataType = DataList, .name = "Running Mode", .defaultValue = "1",
     .listChoices = kRunningModeChoices, .flags = PinFlagsSetting},
};
} // namespace

// --- DSP half ---------------------------------------------------------------

MidiMonitorDsp::MidiMonitorDsp(HostCallback callback, HostWord hostValue) : DspModule(callback, hostValue) {}

MidiMonitorDsp::~MidiMonitorDsp() { report(0); }

bool MidiMonitorDsp::getPinProperties(std::int32_t index, PinProperties* p) {
    // The four addresses follow the four rows of kPins; the MIDI input has no variable, since its
    // messages arrive through onMidiEvent.
    return describePin(kPins, index, {&out_, &in_, nullptr, &runningMode_}, p);
}

void MidiMonitorDsp::open() {
    // Nothing to compute per sample: the framework's empty function, which
    // a new half already has, so no request 22 goes out.
    setProcessFunction(emptyProcess());
    DspModule::open();
    // Opens with 0 on the out pin, which the panel shows as "No Input", so no earlier message
    // stays on show.
    report(0);
    in_ = 0;
}

// The whole packed message is compared, so Hide Timing drops only a bare clock here; other
// real-time messages reach the panel's filter.
bool MidiMonitorDsp::forwards(std::int32_t mode, std::int32_t message) {
    switch (mode) {
    case HideTiming: return message != 0xF8; // MIDI clock with both data bytes 0
    case HideSystem: return (message & 0xF0) != 0xF0;
    default: return true;
    }
}

void MidiMonitorDsp::onMidiEvent(std::int32_t, std::int32_t message, std::int16_t) {
    if (forwards(runningMode_, message)) report(message);
}

void MidiMonitorDsp::report(std::int32_t message) {
    out_ = message;
    pinAt(0).sendState(getSampleClock(), StateChanged);
}

// --- Panel half -------------------------------------------------------------

void MidiMonitorPanel::onStart(bool) {
    pin(kInPin).setInt(0);
    pin(kOutPin).setInt(0);
    replaceText(kNoInputText);
    lastMessage_ = 0;
}

void MidiMonitorPanel::onInputGone(HostWord) { replaceTextAndRepaint(kNoInputText); }

bool MidiMonitorPanel::shows(std::int32_t mode, std::int32_t message) {
    const std::int32_t status = message & 0xFF;
    switch (mode) {
    // Under Hide Timing, 0xFA (Start Song) gives 0xFA & 0xF8 = 0xF8 and is hidden, while 0xF0
    // (Begin SysEx) gives 0xF0 and is shown.
    case HideTiming: return (status & 0xF8) != 0xF8; // every real-time message
    case HideSystem: return (status & 0xF0) != 0xF0;
    default: return true;
    }
}

void MidiMonitorPanel::onPinValueChanged(PanelPin) {
    // Both pins are read again on every change, whichever pin the host names; a message the mode
    // hides leaves the previous line on show.
    runningMode_ = pin(kRunningModePin).getInt();
    lastMessage_ = pin(kInPin).getInt();
    if (lastMessage_ == 0) replaceText(kNoInputText);
    else if (shows(runningMode_, lastMessage_)) replaceText(formatMidiMessage(lastMessage_));
    requestRepaint(); // also when the text stayed as it was
}

} // namespace qem

QEM_MODULE(QEM_DESCRIPTION_TWO_CONTACTS("QEM Show MIDI", "1.0.3",
                                        "Shows value of incoming MIDI messages, with the option to strip out "
                                        "timing or all system messages."),
           qem::MidiMonitorDsp, qem::MidiMonitorPanel)
