// The panel half's base: its host record, the dispatcher and the panel pin
// requests. Module panel classes derive from ValueDisplay, which derives
// from GuiModule.
#pragma once

#include "framework/entry_guard.h"
#include "framework/host_interface.h"
#include "framework/text.h"

#include <bit>
#include <cstdint>

namespace qem {

class GuiModule;

// A light handle on one panel pin; every read and write goes to the host.
struct PanelPin {
    std::int32_t index;
    GuiModule* module;

    std::int32_t getInt() const;   // request 14, the slot's 4 bytes as an integer
    // Request 14, the same 4 bytes as a float. Inline, so the bits go
    // from the slot to where the value is kept without passing through the
    // x87 stack (where a signalling NaN would raise an exception).
    [[gnu::always_inline]] float getFloat() const { return std::bit_cast<float>(getInt()); }
    void setInt(std::int32_t v) const;  // request 15, v in value
    void setFloat(float v) const;       // request 15, v in opt
    // Request 7: copies the host's text into `into` at once (a null answer
    // reads as the empty text). False, `into` left as it was, when a long
    // text finds no memory.
    bool getText(Text& into) const;
    void setText(const char* text) const; // request 6 with the terminated text; null sends the empty text
};

struct PanelPoint {
    HostWord x, y;
};

class GuiModule {
public:
    GuiModule(HostCallback callback, HostWord hostValue);
    GuiModule(const GuiModule&) = delete;
    GuiModule& operator=(const GuiModule&) = delete;

    // Virtual operations, in this order; all [panel].
    virtual ~GuiModule();
    virtual HostWord dispatch(std::int32_t op, HostWord index, HostWord value, void* ptr, float opt);
    virtual void onStart(bool pinsExist);
    virtual void onClose();
    virtual void paint(HostWord dc, const PaintInfo* info);
    virtual void onPanelOp3(void* ptr, float opt, PanelPoint point);
    virtual void onPanelOp4(void* ptr, float opt, PanelPoint point);
    virtual void onPanelOp5(void* ptr, float opt, PanelPoint point);
    virtual void onPanelOp8(void* ptr);
    virtual void onPanelOp9(void* ptr);
    virtual bool onPanelOp10();
    virtual void onPanelOp11(HostWord index);
    virtual void onInputGone(HostWord index);
    virtual void onPanelOp6(HostWord value, HostWord index, void* ptr);
    virtual void onPinValueChanged(PanelPin pin);

    GuiHostRecord* record() { return &record_; }

    // Every panel request goes through here. Without a callback nothing is
    // sent and the result is 0.
    // The host's handler runs in the floating-point words the host
    // entered the half with, and the module's are set again when it
    // returns (framework/entry_guard.h).
    HostWord callHost(std::int32_t op, HostWord index = 0, HostWord value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    void addPanelPin(PinDataType dataType, PinDirection direction, const char* name);
    PanelPin pin(std::int32_t index) { return PanelPin{index, this}; }
    void requestRepaint();

private:
    // The host's entry: opens the half's entry guard.
    static HostWord QEM_CDECL dispatcherEntry(void* record, std::int32_t op, HostWord index, HostWord value,
                                              void* ptr, float opt);

    HostCallback callback_;
    GuiHostRecord record_;
    EntryGuard* entry_ = EntryGuard::building(); // the guard of the host's call under way
};

} // namespace qem
