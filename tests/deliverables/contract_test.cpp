// What every deliverable promises its host, checked on the real library
// through its two exports: the module description and about text, the two
// halves and their records, and nothing made for any other index or type.
// One row per deliverable; the build's own list of deliverables must match
// the table row for row.
#include "deliverable_files.h"
#include "framework/host_interface.h"
#include "tests/support/fake_host.h"
#include "tests/support/halves.h"
#include "tests/support/plugin_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace qem {
namespace {

using test::DspHalf;
using test::FakeHost;
using test::PanelHalf;
using test::PluginLibrary;

// The value every int32 field holds after untouched() fills each byte with 0x5A; since all four
// bytes are equal, byte order does not change it.
constexpr std::int32_t kUntouched = 0x5A5A5A5A; // what the host left in the record

// One row per deliverable, handed to each parameterised test through GetParam().
struct Contract {
    const char* target; // its build target, and its file name without the extension
    const char* extension;
    const char* name;
    const char* version;
    // The value expected in p.flags at index 0. The Volts row expects 0x40; every other row
    // expects kUntouched, meaning the module leaves the host's fill in place.
    std::int32_t flags;      // offset 12 after index 0: kUntouched unless the module sets flags
    // When true, OtherIndexesAnswer0AndWriteNothing expects interfaceVersion set to 2230 even
    // though the index is refused. Only the Bool row sets it.
    bool versionBeforeIndex; // offset 20 is written for every index
    // The number of contact lines after the credit line, each preceded by an empty line. The MIDI
    // row has 2 and the rest have 1.
    int contactLines;
    // Each paragraph is expected after one empty line, in row order, as the last lines of the
    // about text.
    std::vector<std::string> paragraphs; // the description
    // A true value makes the DSP half expect no pins and also puts the row into
    // PanelOnlyDeliverable.
    bool panelOnly;
};

// Description texts shared between the plain and Gui rows of the same value type.
const std::string kList = "Shows value of incoming list choices.";
const std::string kFloats = "Shows value of incoming floats.";
const std::string kIntegers = "Shows value of incoming integers.";
const std::string kBooleans = "Shows value of incoming booleans.";
const std::string kTexts = "Shows value of incoming text.";

// The set of targets here must equal the build's kDeliverableFiles, as
// EveryDeliverableOfTheBuildHasItsRow checks.
const Contract kContracts[] = {
    {"qem_show_m", "sem", "QEM Show MIDI", "1.0.3", kUntouched, false, 2,
     {"Shows value of incoming MIDI messages, with the option to strip out timing or all system messages."}, false},
    {"qem_show_f", "sep", "QEM Show Float", "1.0.2", kUntouched, false, 1, {kFloats}, false},
    {"qem_show_i", "sep", "QEM Show Int", "1.0.2", kUntouched, false, 1, {kIntegers}, false},
    {"qem_show_b", "sep", "QEM Show Bool", "1.0.2", kUntouched, true, 1, {kBooleans}, false},
    {"qem_show_t", "sep", "QEM Show Text", "1.0.2", kUntouched, false, 1, {kTexts}, false},
    {"qem_show_v", "sep", "QEM Show Volts", "1.0.3", 0x40, false, 1,
     {"Shows average value of incoming voltage, updating at a 20hz rate."}, false},
    {"qem_show_l", "sep", "QEM Show List", "1.0.2", kUntouched, false, 1,
     {kList, "Due to the nature of DSP List pins, the list provided is static. However, incoming list choices "
             "will show their values, even if they are not among the list choices in this module."},
     false},
    {"qem_show_gf", "sep", "QEM Show GuiFloat", "1.0.2", kUntouched, false, 1, {kFloats}, true},
    {"qem_show_rgf", "sep", "QEM Show RGuiFloat", "1.0.2", kUntouched, false, 1, {kFloats}, true},
    {"qem_show_gi", "sep", "QEM Show GuiInt", "1.0.2", kUntouched, false, 1, {kIntegers}, true},
    {"qem_show_rgi", "sep", "QEM Show RGuiInt", "1.0.2", kUntouched, false, 1, {kIntegers}, true},
    {"qem_show_gb", "sep", "QEM Show GuiBool", "1.0.2", kUntouched, false, 1, {kBooleans}, true},
    {"qem_show_rgb", "sep", "QEM Show RGuiBool", "1.0.2", kUntouched, false, 1, {kBooleans}, true},
    {"qem_show_gt", "sep", "QEM Show GuiText", "1.0.2", kUntouched, false, 1, {kTexts}, true},
    {"qem_show_rgt", "sep", "QEM Show RGuiText", "1.0.2", kUntouched, false, 1, {kTexts}, true},
    {"qem_show_gl", "sep", "QEM Show GuiList", "1.0.2", kUntouched, false, 1,
     {kList, "You can enter your own list in the 'List Choices' field. The format is 'word=value,word=value', "
             "etc. For example, you could put 'Ichi=1,Ni,San,Shi,Go,Ju=10' to count from 1 to 5, and 10, in "
             "Japanese. If no value is noted, then the value increases by one for each number, as shown in the "
             "example."},
     true},
    {"qem_show_rgl", "sep", "QEM Show RGuiList", "1.0.2", kUntouched, false, 1, {kList}, true},
};

// Searches the build's list linearly. An unknown target gives an empty path, so SetUp's loaded()
// assertion fails and reports the target.
std::string pathOf(const char* target) {
    for (const DeliverableFile& f : kDeliverableFiles)
        if (std::string(f.target) == target) return f.path;
    return {};
}

// Starts with one empty line, so text without '\n' gives one element. "a\n\nb" gives {"a","","b"},
// while a trailing '\n' adds a final empty element that no expected list contains.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n') lines.emplace_back();
        else lines.back() += c;
    }
    return lines;
}

// Fills every byte, padding included, so the memcmp in OtherIndexesAnswer0AndWriteNothing compares
// whole records.
ModuleProperties untouched() {
    ModuleProperties p;
    std::memset(&p, 0x5A, sizeof p);
    return p;
}

// Comparing sets catches a missing or extra target on either side, but collapses duplicate
// targets.
TEST(DeliverableContract, EveryDeliverableOfTheBuildHasItsRow) {
    std::set<std::string> built, rows;
    for (const DeliverableFile& f : kDeliverableFiles) built.insert(f.target);
    for (const Contract& c : kContracts) rows.insert(c.target);
    EXPECT_EQ(built, rows);
}

class Deliverable : public ::testing::TestWithParam<Contract> {
protected:
    // For example, "qem_show_m" plus "sem" gives "qem_show_m.sem", which must end the loaded path.
    // The ASSERT_GE keeps substr from being given a start beyond the string.
    void SetUp() override {
        ASSERT_TRUE(lib.loaded()) << GetParam().target << " at '" << lib.path() << "'";
        ASSERT_NE(lib.getModuleProperties, nullptr);
        ASSERT_NE(lib.makeModule, nullptr);
        const std::string file = std::string(GetParam().target) + "." + GetParam().extension;
        ASSERT_GE(lib.path().size(), file.size());
        EXPECT_EQ(lib.path().substr(lib.path().size() - file.size()), file);
    }
    // Built before SetUp runs, from the path found for this row's target.
    PluginLibrary lib{pathOf(GetParam().target)};
};

TEST_P(Deliverable, DescribesItselfAtIndex0) {
    const Contract& c = GetParam();
    ModuleProperties p = untouched();
    // Index 0 must answer 1.
    ASSERT_EQ(lib.getModuleProperties(0, &p), 1);
    EXPECT_STREQ(p.name, c.name);
    // EXPECT_EQ on two char pointers compares addresses, not text.
    EXPECT_EQ(p.identifier, p.name); // the same pointer
    EXPECT_EQ(p.flags, c.flags);
    EXPECT_EQ(p.hostReserved, kUntouched);
    EXPECT_EQ(p.interfaceVersion, 2230);

    // Title, credit, then each contact line and the description after an
    // empty line; paragraphs parted by an empty line; no final line feed.
    const std::vector<std::string> lines = linesOf(p.about);
    // For example, "QEM Show MIDI - v1.0.3".
    std::vector<std::string> expected{std::string(c.name) + " - v" + c.version};
    ASSERT_GT(lines.size(), 1u) << p.about;
    // Copied from the actual text, so only the credit line's form is checked by the next two
    // lines.
    expected.push_back(lines[1]);
    // The credit line names an author ("by ...") and a date (a year).
    EXPECT_NE(lines[1].find(" by "), std::string::npos) << "credit line: " << lines[1];
    // Matches a whole four-digit number from 1900 to 2099.
    EXPECT_TRUE(std::regex_search(lines[1], std::regex("\\b(19|20)[0-9]{2}\\b"))) << "credit line: " << lines[1];
    for (int i = 0; i < c.contactLines; ++i) {
        // With expected holding 2 lines, the blank goes to index 2 and the contact line to index
        // 3, which is size + 1. A short text yields "", so the check fails instead of reading out
        // of range.
        std::size_t at = expected.size() + 1;
        expected.push_back("");
        expected.push_back(at < lines.size() ? lines[at] : "");
        EXPECT_FALSE(expected.back().empty()) << "contact line " << i;
    }
    for (const std::string& paragraph : c.paragraphs) {
        expected.push_back("");
        expected.push_back(paragraph);
    }
    // Comparing the whole vector also catches extra lines, a missing blank line and a final line
    // feed.
    EXPECT_EQ(lines, expected) << p.about;

    // The texts are constants: asked again, the same pointers.
    ModuleProperties again = untouched();
    // The return value is not checked here; only pointer identity matters.
    lib.getModuleProperties(0, &again);
    EXPECT_EQ(again.name, p.name);
    EXPECT_EQ(again.about, p.about);
}

TEST_P(Deliverable, OtherIndexesAnswer0AndWriteNothing) {
    // The neighbours of 0, a negative index and INT32_MAX.
    for (std::int32_t index : {1, 2, -1, 0x7FFFFFFF}) {
        SCOPED_TRACE(index);
        ModuleProperties p = untouched();
        EXPECT_EQ(lib.getModuleProperties(index, &p), 0);
        ModuleProperties expected = untouched();
        if (GetParam().versionBeforeIndex) expected.interfaceVersion = 2230; // the Bool monitor's extra write
        // Both records start from the same fill, so any byte the call wrote shows up as a
        // difference.
        EXPECT_EQ(std::memcmp(&p, &expected, sizeof p), 0);
    }
}

TEST_P(Deliverable, MakesItsTwoHalvesAndNothingElse) {
    FakeHost host;
    // Pairs that must all give nullptr: real types at wrong indexes, and index 0 with types 0, 3
    // and -1.
    const std::pair<std::int32_t, std::int32_t> others[] = {{1, ModuleTypeDsp}, {1, ModuleTypePanel},
                                                            {-1, ModuleTypeDsp}, {0, 0}, {0, 3}, {0, -1}};
    for (auto [index, type] : others)
        EXPECT_EQ(lib.makeModule(index, type, host.callback(), 5), nullptr) << index << "/" << type;
    // An empty request list shows the refused calls never reached the host callback.
    EXPECT_TRUE(host.requests.empty()) << "nothing was constructed";

    FakeHost dspHost(FakeHost::Half::Dsp);
    // The same hostValue twice must still give two distinct records.
    DspHalf a = DspHalf::make(lib.makeModule, dspHost.callback(), 1234);
    DspHalf b = DspHalf::make(lib.makeModule, dspHost.callback(), 1234);
    ASSERT_TRUE(a.made() && b.made());
    EXPECT_NE(a.record(), b.record());
    const DspHostRecord& d = *a.record();
    EXPECT_EQ(d.magic, kDspRecordMagic);
    EXPECT_EQ(d.version, 1);
    EXPECT_EQ(d.hostValue, 1234);
    EXPECT_NE(d.object, nullptr);
    EXPECT_EQ(d.reserved16, 0);
    EXPECT_NE(d.dispatcher, nullptr);
    EXPECT_NE(d.process, nullptr);
    EXPECT_NE(d.event, nullptr);
    for (std::int32_t w : d.reserved32) EXPECT_EQ(w, 0);
    EXPECT_TRUE(dspHost.requests.empty()) << "a DSP half asks nothing before open";
    // A panel-only module's DSP half describes no pins.
    PinProperties pin;
    // describe(0) answers true only when a pin exists, so panel-only rows expect false.
    EXPECT_EQ(a.describe(0, pin), !GetParam().panelOnly);
    EXPECT_EQ(a.close(), 1);
    EXPECT_EQ(b.close(), 1);

    FakeHost panelHost;
    PanelHalf panel = PanelHalf::make(lib.makeModule, panelHost.callback(), 99);
    ASSERT_TRUE(panel.made());
    const GuiHostRecord& g = *panel.record();
    EXPECT_EQ(g.magic, kPanelRecordMagic);
    EXPECT_EQ(g.version, 1);
    EXPECT_NE(g.dispatcher, nullptr);
    EXPECT_EQ(g.hostValue, 99);
    EXPECT_NE(g.object, nullptr);
    for (std::int32_t w : g.reserved) EXPECT_EQ(w, 0);
    // Making the panel half sends exactly these three requests, in this order.
    ASSERT_EQ(panelHost.requests.size(), 3u);
    EXPECT_TRUE(panelHost.requests[0].is(PanelReqSetup11, 0, 0));
    EXPECT_TRUE(panelHost.requests[1].is(PanelReqSetup3, 100, 30));
    EXPECT_TRUE(panelHost.requests[2].is(PanelReqSetup4, 1, 0));
    // Each request carries the panel's own record.
    for (const test::Request& r : panelHost.requests) EXPECT_EQ(r.record, panel.record());
    // Ops 10 and 13 both answer 0.
    EXPECT_EQ(panel.op(PanelOp10), 0);
    EXPECT_EQ(panel.op(13), 0);
    EXPECT_EQ(panel.close(), 1);
}

// The bare DSP half of the panel-only deliverables.
using PanelOnlyDeliverable = Deliverable;

// Copies the panel-only rows into a vector, which ValuesIn then takes as parameters.
std::vector<Contract> panelOnly() {
    std::vector<Contract> rows;
    for (const Contract& c : kContracts)
        if (c.panelOnly) rows.push_back(c);
    return rows;
}

TEST_P(PanelOnlyDeliverable, ItsDspHalfOnlyGoesIdle) {
    FakeHost host(FakeHost::Half::Dsp);
    // The host reports more pins than the module describes.
    host.pinCount = 3; // more than it describes: the entries stay blank
    DspHalf dsp = DspHalf::make(lib.makeModule, host.callback());
    dsp.open();
    // Opening sends exactly these two requests, in this order.
    EXPECT_EQ(host.ops(), (std::vector<std::int32_t>{DspReqProcessChanged, DspReqPinCount}));
    // Clearing here leaves only the requests made by process and pinEvent to check.
    host.clear();
    dsp.process(0, 64);
    dsp.pinEvent(0, StateChanged); // names a blank pin: nothing happens
    // Processing and the event together yield a single idle request.
    EXPECT_EQ(host.ops(), std::vector<std::int32_t>{DspReqIdle});
}

// Names each instance by its target, e.g. All/Deliverable.DescribesItselfAtIndex0/qem_show_m.
auto targetName = [](const auto& info) { return std::string(info.param.target); };
INSTANTIATE_TEST_SUITE_P(All, Deliverable, ::testing::ValuesIn(kContracts), targetName);
INSTANTIATE_TEST_SUITE_P(All, PanelOnlyDeliverable, ::testing::ValuesIn(panelOnly()), targetName);

} // namespace
} // namespace qem
