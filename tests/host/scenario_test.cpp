// The scenario parser: its error reports name the file, the line and the
// token; defines; numbers beyond a pin's range; texts in UTF-8 reaching the
// module in its code page.
#include "host/core/library.h"
#include "host/core/text.h"
#include "host/reference/scenario.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
namespace qem::host {
namespace {

TEST(Scenario, BadLinesNameTheFileTheLineAndTheToken) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"start\nsett A 1", "x.scn:2: unknown step 'sett'"},
        {"set A", "x.scn:1: 'set' needs more arguments"},
        {"advance -1", "x.scn:1: '-1' is not a number of samples"},
        {"advance 10 20", "x.scn:1: unexpected '20'"},
        {"midi 9G 3C", "x.scn:1: '9G' is not a hex MIDI value"},
        {"midi 90 3C 100", "x.scn:1: '100' is more than a byte"},
        {"set \"A 1", "x.scn:1: unterminated text"},
        {"set A \"1\"x", "x.scn:1: text runs into 'x'"},
        {"background #12345", "x.scn:1: '#12345' is not a colour"},
        {"set A 1 when=now", "x.scn:1: unknown option 'when='"},
        {"set A 1 at=100", "x.scn:1: 'at=100' needs a delay after now"},
        {"set A 1 state=loud", "x.scn:1: 'loud' is not a pin state"},
        {"audio V saw 1", "x.scn:1: 'saw' is not one of const, ramp, sine, file"},
        {"expect frob", "x.scn:1: unknown expectation 'frob'"},
        {"expect request panel pinState", "x.scn:1: 'pinState' is not a panel request"},
        {"expect request dsp", "x.scn:1: expect request dsp needs one op number or name"},
        {"expect repaints many", "x.scn:1: 'many' is not a count"},
        {"expect text \"a\" \"b\"", "x.scn:1: expect text takes one text"},
        {"create all", "x.scn:1: 'all' is not one of both, dsp, panel"},
        {"set A \"\\q\"", "x.scn:1: unknown escape '\\q'"},
        {"rate 1e300", "x.scn:1: '1e300' is not a sample rate a 32-bit float can hold"},
        {"rate 1e-50", "x.scn:1: '1e-50' is not a sample rate a 32-bit float can hold"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFstart", "x.scn:1: unknown step '\xEF\xBB\xBFstart'"}, // one mark only
    };
    for (const auto& c : cases) {
        try {
            parseScript(c.text, "x.scn", "");
            ADD_FAILURE() << c.text << " parsed";
        } catch (const ScriptError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

TEST(Scenario, TokensKeepQuotedTextsWhole) {
    Script s = parseScript("set \"Running Mode\" 2 # comment\nexpect text \"a \\\"b\\\"\\x41\\n\"\n\n# only a comment\n",
                           "x.scn", "");
    ASSERT_EQ(s.steps.size(), 2u);
    EXPECT_EQ(s.steps[0].args[0].text, "Running Mode");
    EXPECT_EQ(s.steps[0].line, 1);
    EXPECT_EQ(s.steps[1].args[1].text, "a \"b\"A\n");
    EXPECT_EQ(s.steps[1].line, 2);
    Script e = parseInline("start; set Text \"a;b\"; expect text \"a;b\"");
    ASSERT_EQ(e.steps.size(), 3u);
    EXPECT_EQ(e.steps[1].args[1].text, "a;b");
    // An escaped backslash ends before the closing quote: the ';' after it parts steps.
    Script b = parseInline(R"(set Text "a\\"; expect text "a\\"; set Text "\";")");
    ASSERT_EQ(b.steps.size(), 3u);
    EXPECT_EQ(b.steps[0].args[1].text, "a\\");
    EXPECT_EQ(b.steps[1].args[1].text, "a\\");
    EXPECT_EQ(b.steps[2].args[1].text, "\";");
    // A file saved with a UTF-8 byte order mark reads as without one.
    Script bom = parseScript("\xEF\xBB\xBFstart\nexpect text \"0.\"\n", "x.scn", "");
    ASSERT_EQ(bom.steps.size(), 2u);
    EXPECT_EQ(bom.steps[0].verb, "start");
}

TEST(Scenario, DefinesFillInTheirValuesAndAMissingOneIsAnError) {
    ScriptDefines defines;
    ASSERT_TRUE(addDefine("direction=1", defines));
    ASSERT_TRUE(addDefine("pin=Float", defines));
    EXPECT_FALSE(addDefine("no value", defines));
    EXPECT_FALSE(addDefine("=1", defines));
    Script s = parseScript("expect request addPin value=${direction} text=\"${pin}\"\nset ${pin} 0.${direction}\n",
                           "x.scn", "", defines);
    ASSERT_EQ(s.steps.size(), 2u);
    EXPECT_EQ(s.steps[0].options.at("value").text, "1");
    EXPECT_EQ(s.steps[0].options.at("text").text, "Float");
    EXPECT_EQ(s.steps[1].source, "set Float 0.1");
    const std::pair<const char*, const char*> bad[] = {
        {"set ${other} 1", "x.scn:1: no value for ${other} (give one: --define other=VALUE)"},
        {"set ${pin 1", "x.scn:1: '${' without its '}'"},
    };
    for (auto [text, message] : bad) {
        try {
            parseScript(text, "x.scn", "", defines);
            ADD_FAILURE() << text;
        } catch (const ScriptError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

// A number beyond what a pin holds is an error naming it, or, for a float,
// the infinity it rounds to; never 0 and never a wrap.
TEST(Scenario, NumbersBeyondAPinsRangeAreNamedOrInfinite) {
    const struct {
        const char* deliverable;
        const char* steps;
        const char* shown;   // what the panel shows at the end, when it passes
        const char* failure; // the start of its failure, when it does not
    } cases[] = {
        {QEM_FLOAT_MONITOR, "start\nset Float 1e999", "1.#INF", nullptr},
        {QEM_FLOAT_MONITOR, "start\nset Float -1e999", "-1.#INF", nullptr},
        {QEM_FLOAT_MONITOR, "start\nset Float 1e-999", "0.", nullptr},
        {QEM_PROBE, "start\nset Mode 2147483648",
         nullptr, "x.scn:2: '2147483648' is beyond 32 bits for pin \"Mode\" (-2147483648 to 2147483647, or 0x0 to 0xFFFFFFFF)"},
        {QEM_PROBE, "start\nexpect pin Mode -2147483649", nullptr, "x.scn:2: '-2147483649' is beyond 32 bits"},
        {QEM_PROBE, "start\nset Mode 70000", nullptr, "x.scn:2: '70000' is not a 16-bit list value for pin \"Mode\""},
        {QEM_PROBE, "start\nset Mode 0xFFFFFFFF\nexpect pin Mode -1", "0.", nullptr},
    };
    for (const auto& c : cases) {
        auto lib = Library::load(c.deliverable);
        RunResult result = ScenarioRunner(*lib, RunOptions{}).run(parseScript(c.steps, "x.scn", ""));
        if (c.failure == nullptr) {
            EXPECT_TRUE(result.passed) << c.steps << (result.failures.empty() ? "" : ": " + result.failures[0]);
            EXPECT_EQ(result.shown, c.shown) << c.steps;
        } else {
            ASSERT_EQ(result.failures.size(), 1u) << c.steps;
            EXPECT_EQ(result.failures[0].rfind(c.failure, 0), 0u) << result.failures[0];
        }
    }
}

TEST(Scenario, AFolderIsNotAScenario) {
    try {
        loadScript(QEM_FIXTURE_DIR);
        ADD_FAILURE() << "a folder loaded as a scenario";
    } catch (const ScriptError& e) {
        EXPECT_EQ(std::string(e.what()), std::string(QEM_FIXTURE_DIR) + ": is a folder, not a scenario");
    }
}


// Scripts are UTF-8: a quoted text's characters reach the module in its
// code page and its escapes as the bytes they name; a character the module
// cannot take fails the script before any module code runs, while paths
// and mark names may hold any.
TEST(Scenario, TextsAreUtf8AndReachTheModuleInItsCodePage) {
    Script s = parseScript("set Text \"K\u00E4se \\xE4\"\npng \"pic \u4E2D.png\"\nmark \u4E2D\n"
                           "expect request setText since=\u4E2D text=\"\u00E4\"\n",
                           "x.scn", "");
    ASSERT_EQ(s.steps.size(), 4u);
    EXPECT_EQ(s.steps[0].args[1].text, "K\xE4se \xE4");
    EXPECT_EQ(s.steps[0].args[1].written, "K\u00E4se \xE4");
    EXPECT_EQ(s.steps[1].args[0].written, "pic \u4E2D.png");
    EXPECT_EQ(s.steps[3].options.at("text").text, "\xE4");
    const std::pair<std::string, const char*> refused[] = {
        {"start\nset Text \"\u4E2D\"", "x.scn:2: '\u4E2D' (U+4E2D) is not in the module's code page"},
        {"set \u4E2D 1", "x.scn:1: '\u4E2D' (U+4E2D)"},
        {"expect text \"\u4E2D\"", "x.scn:1: '\u4E2D' (U+4E2D)"},
        {"choices List \"A=1,\u4E2D\"", "x.scn:1: '\u4E2D' (U+4E2D)"},
        {"set Text \"caf\xE9\"", "x.scn:1: byte 0xE9 is not UTF-8: scenarios are UTF-8 (in a quoted text \\xE9 is"},
        {std::string("start\nset Text \"a\0b\"", 20), "x.scn:2: a NUL byte at column 12: a scenario is text"},
    };
    for (const auto& [text, message] : refused) {
        try {
            parseScript(text, "x.scn", "");
            ADD_FAILURE() << text << " parsed";
        } catch (const ScriptError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
        }
    }
    // The text monitor gets the bytes, and draws them.
    auto lib = Library::load(QEM_TEXT_MONITOR);
    RunResult result = ScenarioRunner(*lib, RunOptions{}).run(
        parseScript("start\nset Text \"\u00E9 \u00FC \u00DF \u20AC\"\nexpect text \"\\xE9 \\xFC \\xDF \\x80\"\n"
                    "expect text \"\u00E9 \u00FC \u00DF \u20AC\"\n",
                    "x.scn", ""));
    EXPECT_TRUE(result.passed) << (result.failures.empty() ? "" : result.failures[0]);
    EXPECT_EQ(result.shown, "\xE9 \xFC \xDF \x80");
}

} // namespace
} // namespace qem::host
