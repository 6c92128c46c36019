/*
 * Implements the panel half's side of the host boundary. The host calls dispatcherEntry through
 * the record the constructor fills; it recovers the object from the record's object field, opens
 * the entry guard and hands the op to dispatch. Dispatch routes each op to a virtual hook whose
 * default does nothing. Calls the other way go through callHost, which PanelPin, addPanelPin and
 * requestRepaint use, each packing its arguments into the index, value, ptr and opt words of one
 * request.
 */
#include "framework/gui_module.h"

#include <cstring>

namespace qem {

HostWord QEM_CDECL GuiModule::dispatcherEntry(void* record, std::int32_t op, HostWord index, HostWord value,
                                              void* ptr, float opt) {
    // The object field holds the this pointer stored by the constructor.
    auto* module = static_cast<GuiModule*>(static_cast<GuiHostRecord*>(record)->object);
    EntryGuard guard(module->entry_);
    return module->dispatch(op, index, value, ptr, opt);
}

std::int32_t PanelPin::getInt() const {
    // Zeroed first, so a host that leaves the slot unfilled, or a module without a callback, reads
    // as 0.
    std::int32_t slot = 0;
    module->callHost(PanelReqGetValue, index, 0, &slot);
    return slot;
}

void PanelPin::setInt(std::int32_t v) const { module->callHost(PanelReqSetValue, index, v); }

void PanelPin::setFloat(float v) const { module->callHost(PanelReqSetValue, index, 0, nullptr, v); }

bool PanelPin::getText(Text& into) const {
    auto* text = reinterpret_cast<const char*>(module->callHost(PanelReqGetText, index));
    // A null answer reads as the empty text.
    return into.assign(text != nullptr ? std::string_view(text) : std::string_view());
}

void PanelPin::setText(const char* text) const {
    // The const_cast only fits the void* parameter; a null text is sent as "".
    module->callHost(PanelReqSetText, index, 0, const_cast<char*>(text != nullptr ? text : ""));
}

GuiModule::GuiModule(HostCallback callback, HostWord hostValue) : callback_(callback) {
    // Zeroing first leaves version-independent fields such as reserved at 0.
    std::memset(&record_, 0, sizeof record_);
    record_.magic = kPanelRecordMagic;
    record_.version = 1;
    record_.dispatcher = &dispatcherEntry;
    record_.hostValue = hostValue;
    record_.object = this;
}

GuiModule::~GuiModule() {
    EntryGuard::halfGone(entry_);
}

HostWord GuiModule::dispatch(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt) {
    switch (op) {
    case PanelOpStart:
        onStart(index == 1);
        return 0;
    case PanelOpClose:
        onClose();
        // The object is gone after this, so the op returns at once without touching members.
        delete this;
        return 1;
    case PanelOpPaint:
        paint(index, static_cast<const PaintInfo*>(ptr));
        return 0;
    case PanelOp3:
        // PanelPoint takes index as x and value as y.
        onPanelOp3(ptr, opt, {index, value});
        return 0;
    case PanelOp4:
        onPanelOp4(ptr, opt, {index, value});
        return 0;
    case PanelOp5:
        onPanelOp5(ptr, opt, {index, value});
        return 0;
    case PanelOp6:
        // This hook takes value before index.
        onPanelOp6(value, index, ptr);
        return 0;
    case PanelOpPinValueChanged:
        // The index is narrowed to the 32-bit pin index PanelPin keeps.
        onPinValueChanged(PanelPin{static_cast<std::int32_t>(index), this});
        return 0;
    case PanelOp8:
        onPanelOp8(ptr);
        return 0;
    case PanelOp9:
        onPanelOp9(ptr);
        return 0;
    case PanelOp10:
        return onPanelOp10() ? 1 : 0;
    case PanelOp11:
        onPanelOp11(index);
        return 0;
    case PanelOpInputGone:
        onInputGone(index);
        return 0;
    default:
        return 0;
    }
}

void GuiModule::onStart(bool) {}
void GuiModule::onClose() {}
void GuiModule::paint(HostWord, const PaintInfo*) {}
void GuiModule::onPanelOp3(void*, float, PanelPoint) {}
void GuiModule::onPanelOp4(void*, float, PanelPoint) {}
void GuiModule::onPanelOp5(void*, float, PanelPoint) {}
void GuiModule::onPanelOp8(void*) {}
void GuiModule::onPanelOp9(void*) {}
bool GuiModule::onPanelOp10() { return false; }
void GuiModule::onPanelOp11(HostWord) {}
void GuiModule::onInputGone(HostWord) {}
void GuiModule::onPanelOp6(HostWord, HostWord, void*) {}
void GuiModule::onPinValueChanged(PanelPin) {}

HostWord GuiModule::callHost(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt) {
    if (callback_ == nullptr) return 0;
    EntryGuard::Request request(entry_);
    return request.settle(callback_(&record_, op, index, value, ptr, opt));
}

void GuiModule::addPanelPin(PinDataType dataType, PinDirection direction, const char* name) {
    // The data type goes in index and the direction in value.
    callHost(PanelReqAddPin, dataType, direction, const_cast<char*>(name));
}

void GuiModule::requestRepaint() { callHost(PanelReqRepaint); }

} // namespace qem
