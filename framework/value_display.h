// The panel every module shows: one line of green text over an optional
// background band.
#pragma once

#include "framework/gui_module.h"
#include "framework/text.h"
#include "framework/value_text.h"

#include <string_view>

namespace qem {

inline constexpr std::uint32_t kTextGreen = 0x0000FF00; // COLORREF of the text
inline constexpr int kTextX = 7;
inline constexpr int kBandLeft = 2;
inline constexpr int kBandBottom = 15;

class ValueDisplay : public GuiModule {
public:
    // Sends requests 11, 3 (100, 30) and 4 (1, 0).
    ValueDisplay(HostCallback callback, HostWord hostValue);
    ~ValueDisplay() override;

    void onStart(bool pinsExist) override;
    void paint(HostWord dc, const PaintInfo* info) override;
    void onInputGone(HostWord index) override;
    void onPinValueChanged(PanelPin pin) override;

    // The shown text: the one line every paint draws.
    const Text& text() const { return text_; }

protected:
    // Replaces the shown text as a whole, without a repaint (as a start
    // does). A long text that finds no memory leaves the last one shown.
    void replaceText(std::string_view text) { text_.assign(text); }
    // Replaces the shown text with a text pin's value, copied once, without
    // a repaint. False, the text as it was, when a long text finds no memory.
    bool replaceTextWithPin(PanelPin pin) { return pin.getText(text_); }
    // Replaces the shown text and asks the host to paint it (after a pin
    // change or an input-gone notice), also when the text had to stay.
    void replaceTextAndRepaint(std::string_view text) {
        text_.assign(text);
        requestRepaint();
    }

private:
    Text text_;
    FontInfo fontInfo_{};
};

} // namespace qem
