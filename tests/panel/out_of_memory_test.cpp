// Panels that meet memory running out while they copy a long text: what
// the host holds and what the panel shows stay as they were, and once
// memory is back the next change goes through. Natively, with this
// program's allocator refusing long blocks while a test says so (the
// validator's memory sessions do the same on the real DLLs, both builds).
#include "modules/dsp/value_monitors.h"
#include "modules/panel/gui_list_panel.h"
#include "modules/panel/gui_value_panels.h"
#include "tests/support/fake_host.h"
#include "tests/support/halves.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace {
// Blocks of this size or more are refused while set (0: none is).
std::atomic<std::size_t> gRefuseFrom{0};
} // namespace

// The C library's allocator behind this program's malloc.
extern "C" void* __libc_malloc(std::size_t);
extern "C" __attribute__((visibility("default"))) void* malloc(std::size_t n) {
    const std::size_t from = gRefuseFrom.load(std::memory_order_relaxed);
    if (from != 0 && n >= from) return nullptr;
    return __libc_malloc(n);
}

namespace qem {
namespace {

using test::FakeHost;
using test::PanelHalf;

// Memory runs out for long blocks while one lives.
class NoMemoryForLongTexts {
public:
    NoMemoryForLongTexts() { gRefuseFrom = 1000; }
    ~NoMemoryForLongTexts() { gRefuseFrom = 0; }
};

const std::string kLong(5000, 'x');

TEST(OutOfMemory, TheAllocatorRefusesLongBlocksOnlyWhenTold) {
    {
        NoMemoryForLongTexts scope;
        EXPECT_EQ(std::malloc(kLong.size()), nullptr);
        void* small = std::malloc(16);
        EXPECT_NE(small, nullptr);
        std::free(small);
    }
    void* big = std::malloc(kLong.size());
    EXPECT_NE(big, nullptr);
    std::free(big);
}

// An edit of "List Choices" whose copy finds no memory hands nothing over:
// the host's choices stay the ones handed over before, and so do the names.
TEST(OutOfMemory, GuiListKeepsTheHostsChoicesWhenItsCopyFindsNoMemory) {
    FakeHost host;
    PanelHalf panel = PanelHalf::make<GuiListPanel>(host, kGuiListForm);
    panel.start();
    host.values[GuiListPanel::kListPin] = 3;
    panel.changed(GuiListPanel::kListPin);
    ASSERT_EQ(panel.text(), "3 - Three");
    const std::u16string handedOver = host.choices[GuiListPanel::kListPin];

    host.texts[GuiListPanel::kChoicesPin] = "Ichi=1,Ni,San," + kLong;
    host.clear();
    {
        NoMemoryForLongTexts scope;
        panel.changed(GuiListPanel::kChoicesPin);
    }
    EXPECT_EQ(host.count(PanelReqSetChoices), 0);
    EXPECT_EQ(host.choices[GuiListPanel::kListPin], handedOver);
    EXPECT_EQ(panel.text(), "3 - Three");
    EXPECT_EQ(host.count(PanelReqRepaint), 1);

    // Memory is back: the next edit names the values at once.
    panel.changed(GuiListPanel::kChoicesPin);
    EXPECT_EQ(host.count(PanelReqSetChoices), 1);
    EXPECT_EQ(panel.text(), "3 - San");
}

// A long text that finds no memory leaves the last text shown (and the
// change still asks for a repaint); memory back, the next change shows.
struct TextPanel {
    const char* name;
    PanelHalf (*make)(FakeHost&);
    std::int32_t pin; // where the text arrives
};
const TextPanel kTextPanels[] = {
    {"Text monitor", [](FakeHost& h) { return PanelHalf::make<TextMonitorPanel>(h); }, 1},
    {"GuiText", [](FakeHost& h) { return PanelHalf::make<GuiTextPanel>(h, DirIn); }, 0},
};

TEST(OutOfMemory, TextPanelsKeepTheLastTextWhenALongOneFindsNoMemory) {
    for (const TextPanel& kind : kTextPanels) {
        SCOPED_TRACE(kind.name);
        FakeHost host;
        PanelHalf panel = kind.make(host);
        panel.start();
        host.texts[kind.pin] = "before";
        panel.changed(kind.pin);
        ASSERT_EQ(panel.text(), "before");

        host.texts[kind.pin] = kLong;
        host.clear();
        {
            NoMemoryForLongTexts scope;
            panel.changed(kind.pin);
        }
        EXPECT_EQ(panel.text(), "before");
        EXPECT_EQ(host.count(PanelReqRepaint), 1);

        panel.changed(kind.pin);
        EXPECT_EQ(panel.text(), kLong);
    }
}

} // namespace
} // namespace qem
