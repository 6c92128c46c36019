// The numbers of the plug-in boundary, written out as literals for the
// validator.
//
// The reference host and the plug-ins share framework/host_interface.h, so a
// wrong number there would fool both of them. The validator checks every
// call against this table instead, typed in again from the host interface's
// documentation; it borrows only the record layouts from the shared header.
#pragma once

#include <cstdint>

namespace qem::validate::wire {

inline constexpr std::uint32_t kDspMagic = 0x5345504C;   // "SEPL"
inline constexpr std::uint32_t kPanelMagic = 0x5345504D; // "SEPM"
inline constexpr std::int32_t kRecordVersion = 1;
inline constexpr std::int32_t kInterfaceVersion = 2230;
inline constexpr std::int32_t kVoltsFlag = 0x40;

inline constexpr std::int32_t kTypeDsp = 1;
inline constexpr std::int32_t kTypePanel = 2;

// Pin data types, directions, states and flags.
inline constexpr std::int32_t kList = 0, kText = 1, kMidi = 2, kBool = 4, kAudio = 5, kFloat = 6, kInt = 8;
inline constexpr std::int32_t kIn = 0, kOut = 1, kSetting = 3;
inline constexpr std::int32_t kStatic = 0, kChanged = 1, kStreaming = 2;
inline constexpr std::int32_t kFlagPanel = 0x400, kFlagPanelAndDsp = 0x8000;

// Event types.
inline constexpr std::int32_t kPinStateEvent = 0, kMidiEvent = 2, kCallEvent = 21;

// DSP dispatcher ops.
inline constexpr std::int32_t kDspOpen = 0, kDspClose = 1, kDspSampleRate = 2, kDspBlockSize = 3,
                              kDspPinProperties = 6, kDspHook8 = 8, kDspHook12 = 12, kDspProcessInfo = 13;
// DSP requests.
inline constexpr std::int32_t kReqPinState = 0, kReqClock = 3, kReqIdle = 10, kReqPinCount = 14,
                              kReqSchedule = 19, kReqText = 21, kReqProcessChanged = 22;

// Panel dispatcher ops.
inline constexpr std::int32_t kPanelStart = 0, kPanelClose = 1, kPanelPaint = 2, kPanelPinChanged = 7,
                              kPanelHook10 = 10, kPanelInputGone = 12;
// Panel requests.
inline constexpr std::int32_t kReqRepaint = 0, kReqSetup3 = 3, kReqSetup4 = 4, kReqSetText = 6, kReqGetText = 7,
                              kReqAddPin = 8, kReqFont = 10, kReqSetup11 = 11, kReqGetValue = 14,
                              kReqSetValue = 15, kReqSetChoices = 16, kReqGetChoices = 17;
inline constexpr std::int32_t kChoicesCapacity = 1000;

// The requests whose result a module uses; the results of all others are
// ignored, and the validator answers them 0.
constexpr bool resultUsed(bool dsp, std::int32_t op) {
    return dsp ? op == kReqClock || op == kReqPinCount : op == kReqGetText || op == kReqFont;
}

// The paint's constants.
inline constexpr std::uint32_t kGreen = 0x0000FF00;
inline constexpr std::int32_t kTransparent = 1;
inline constexpr std::int32_t kTextX = 7, kBandLeft = 2, kBandBottom = 15;

} // namespace qem::validate::wire
