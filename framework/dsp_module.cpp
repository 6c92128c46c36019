/*
 * Implements the DSP half's base. The host calls the static entries through the record the
 * constructor fills, and each entry opens an EntryGuard on the half's entry_ slot before handing
 * on to dispatch, handleEvent or the idle request. dispatch routes host operations to overridable
 * hooks, and open binds pins from the host's pin count and getPinProperties. Every request to the
 * host goes through callHost, so the host's handler runs in the caller's floating-point words.
 * Close deletes the object inside its own call, so the destructor detaches the open guard from the
 * slot.
 */
#include "framework/dsp_module.h"

#include <cstring>
#include <new>

namespace qem {
namespace {

// The dispatcher's calls include open, where a 32-bit build takes the
// sample rate from the x87 stack: its guard sets the x87 word too.
#if defined(__i386__)
constexpr EntryGuard::Work kDispatcherWork = EntryGuard::SseAndX87;
#else
constexpr EntryGuard::Work kDispatcherWork = EntryGuard::Sse;
#endif

// Runs no module code at all: nothing to guard.
void QEM_CDECL nothingProcess(void*, std::int32_t, std::int32_t) {}

} // namespace

HostWord QEM_CDECL DspModule::dispatcherEntry(void* record, std::int32_t op, HostWord index, HostWord value,
                                              void* ptr, float opt) {
    // The constructor stores this in the record's object field, which is what makes this cast
    // valid.
    auto* module = static_cast<DspModule*>(static_cast<DspHostRecord*>(record)->object);
    EntryGuard guard(module->entry_, kDispatcherWork);
    // On DspOpClose, dispatch deletes the module. halfGone has then cleared this guard's slot, so
    // its destructor does not write into the freed entry_.
    return module->dispatch(op, index, value, ptr, opt);
}

void QEM_CDECL DspModule::eventEntry(void* object, DspEvent* event) {
    auto* module = static_cast<DspModule*>(object);
    EntryGuard guard(module->entry_);
    module->handleEvent(event);
}

// Makes its request and nothing else: the caller's words stay in force.
void QEM_CDECL DspModule::idleProcessEntry(void* object, std::int32_t, std::int32_t) {
    auto* module = static_cast<DspModule*>(object);
    // With NoFloatWork the module's words equal the caller's, so nothing is loaded, but the guard
    // still sits in entry_ for callHost's Request to find.
    EntryGuard guard(module->entry_, EntryGuard::NoFloatWork);
    module->callHost(DspReqIdle);
}

void DspPin::sendState(std::int32_t clock, PinState newState) const {
    if (module == nullptr) return; // a blank pin reports nothing
    module->callHost(DspReqPinState, index, newState,
                     reinterpret_cast<void*>(static_cast<HostWord>(clock)));
}

ProcessFunction DspModule::emptyProcess() { return {&nothingProcess, 0, 0, 0}; }
ProcessFunction DspModule::idleProcess() { return {&idleProcessEntry, 0, 0, 0}; }

DspModule::DspModule(HostCallback callback, HostWord hostValue)
    : callback_(callback), process_(emptyProcess()) {
    // Zeroes every record field that the assignments below leave unset.
    std::memset(&record_, 0, sizeof record_);
    record_.magic = kDspRecordMagic;
    record_.version = 1;
    record_.hostValue = hostValue;
    record_.object = this;
    record_.dispatcher = &dispatcherEntry;
    record_.process = process_.entry;
    record_.event = &eventEntry;
}

DspModule::~DspModule() {
    // This can run inside dispatcherEntry's own guard, during close. Detaching that guard's slot
    // stops it from restoring outer_ into destroyed memory.
    EntryGuard::halfGone(entry_);
}

void DspModule::onPinStateChanged(DspPin&) {}

void DspModule::handleEvent(const DspEvent* event) {
    if (event == nullptr) return;
    switch (event->type) {
    case PinStateEvent: {
        // A pin the array does not hold is ignored, never read past the array.
        HostWord i = event->value3;
        // For example, value3 equal to pinCount_, or negative, is dropped.
        if (i < 0 || i >= pinCount_) return;
        DspPin& pin = pins_[i];
        pin.state = event->value1;
        onPinStateChanged(pin);
        // The hook sees StateChanged once; the pin then reads as static. Other states stay as
        // sent.
        if (event->value1 == StateChanged) pin.state = StateStatic;
        break;
    }
    case MidiEvent:
        // Only the low 16 bits travel: value2 0x12345 yields 0x2345.
        onMidiEvent(event->time, event->value1, static_cast<std::int16_t>(event->value2 & 0xFFFF));
        break;
    case CallEvent:
        // value3 carries the function pointer that scheduleCall packed into the event.
        if (event->value3 != 0) reinterpret_cast<CallOperation>(event->value3)(this);
        break;
    default:
        break;
    }
}

HostWord DspModule::dispatch(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt) {
    switch (op) {
    case DspOpOpen:
        open();
        return 0;
    case DspOpClose:
        close();
        delete this;
        return 1;
    case DspOpSetSampleRate:
        setSampleRate(opt);
        return 0;
    case DspOpSetBlockSize:
        setBlockSize(static_cast<std::int32_t>(value));
        return 0;
    case DspOpGetPinProperties:
        return getPinProperties(static_cast<std::int32_t>(index), static_cast<PinProperties*>(ptr)) ? 1 : 0;
    case DspOpHook8:
        onDspOp8();
        if (index > 0) onDspOp8Index(index);
        return 0;
    case DspOpHook12:
        onDspOp12(value, index, ptr);
        return 0;
    case DspOpProcessInfo:
        // processInfo_ is a member so the returned pointer outlives this call. It points at
        // process_, so the host sees later changes.
        processInfo_ = {1, 16, &process_, 0};
        return reinterpret_cast<HostWord>(&processInfo_);
    default:
        return 0;
    }
}

void DspModule::open() {
    // As many pins as the host holds, however many; without the memory for
    // them the half binds none.
    const auto n = static_cast<std::int32_t>(callHost(DspReqPinCount));
    // A count of zero or less leaves pinCount_ as it was, and a failed allocation sets it to 0, so
    // the loop binds nothing.
    if (n > 0) {
        pins_.reset(new (std::nothrow) DspPin[static_cast<std::size_t>(n)]);
        pinCount_ = pins_ ? n : 0;
    }
    PinProperties props{};
    std::int32_t k = 0;
    // Panel-only pins take no DSP index. Descriptors (panel, dsp, dsp) bind k 0 and 1 from d 1 and
    // 2. The loop ends when the array is full or getPinProperties refuses, and the base version
    // always refuses.
    for (std::int32_t d = 0; k < pinCount_ && getPinProperties(d, &props); ++d) {
        bool panelOnly = (props.flags & PinFlagPanel) != 0 && (props.flags & PinFlagPanelAndDsp) == 0;
        if (!panelOnly) {
            pins_[k] = DspPin{props.variable, this, k, StateStatic};
            ++k;
        }
        // Cleared so the next descriptor inherits no fields from this one.
        props = PinProperties{};
    }
}

void DspModule::close() {}
void DspModule::setSampleRate(float rate) { sampleRate_ = rate; }
void DspModule::setBlockSize(std::int32_t size) { blockSize_ = size; }
float DspModule::getSampleRate() const { return sampleRate_; }
std::int32_t DspModule::getBlockSize() const { return blockSize_; }
bool DspModule::getPinProperties(std::int32_t, PinProperties*) { return false; }
void DspModule::onDspOp8() {}
void DspModule::onDspOp8Index(HostWord) {}
void DspModule::onMidiEvent(std::int32_t, std::int32_t, std::int16_t) {}
void DspModule::onDspOp12(HostWord, HostWord, void*) {}

HostWord DspModule::callHost(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt) {
    if (callback_ == nullptr) return 0;
    EntryGuard::Request request(entry_);
    // Request puts the caller's words in force for the handler, and settle restores the module's
    // before the answer is used.
    return request.settle(callback_(&record_, op, index, value, ptr, opt));
}

std::int32_t DspModule::getSampleClock() { return static_cast<std::int32_t>(callHost(DspReqSampleClock)); }

void DspModule::setProcessFunction(const ProcessFunction& fn) {
    // An identical function is a no-op. Otherwise the record is updated and the host is told with
    // DspReqProcessChanged.
    if (fn.entry == process_.entry && (fn.entry == nullptr || fn == process_)) return;
    process_ = fn;
    record_.process = fn.entry;
    callHost(DspReqProcessChanged);
}

void DspModule::scheduleCall(std::int32_t time, CallOperation operation) {
    // The operation rides in value3, where handleEvent's CallEvent case calls it back.
    DspEvent event{time, CallEvent, 0, 0, reinterpret_cast<HostWord>(operation), 0};
    callHost(DspReqScheduleCall, 0, 0, &event);
}

DspPin& DspModule::pinAt(std::int32_t i) {
    if (i >= 0 && i < pinCount_) return pins_[i];
    // Reset on every stray call, so writes left through an earlier stray index never carry over.
    strayPin_ = DspPin{};
    return strayPin_;
}

void BareDsp::open() {
    // The idle function is installed before the base binding, which still asks the host for its
    // pin count.
    setProcessFunction(idleProcess());
    DspModule::open();
}

} // namespace qem
