// The validator as hosts of the field call a module: with floating-point
// control words of their own and, on 32-bit Windows, with the stack 4, 8
// or 12 bytes off the 16-byte boundary a compiler may assume.
//
// A Caller makes every call into the module (the core's Hooks::invoke, the
// two exports) with its words set just before the module's entry and read
// back just after, then gives the validator its own words again; a module
// must hand the caller's words back exactly (the MXCSR's control bits and
// the x87 control word) and leave no x87 exception flagged that the
// caller's word unmasks (the caller's next x87 instruction would trap).
// Inside requests the host works in its own words (the core's request
// entry), so a module that does not guard itself traps in its own code,
// not in the host's.
#pragma once

#include "framework/host_interface.h"
#include "host/core/fp_words.h"
#include "host/core/instance.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qem::validate {

// The words a host calls with.
struct CallerWords {
    const char* name; // as --caller takes it
    host::FpWords words;
    const char* what; // for messages
};

// The usual words first, then what hosts of the field use.
const std::vector<CallerWords>& callerWordsTable();
const CallerWords* findCallerWords(std::string_view name);
std::string callerWordsNames(); // "usual, unmasked, ..."

// Whether this build can call with the stack off its alignment (32-bit x86).
bool canMisalignStack();

// The orders hosts of the field open a DSP half in: the core's own first
// (host::Instance::openDsp: op 2, op 3, the pin descriptions, the
// defaults, op 0), then the variations the validator tries on purpose.
struct OpeningOrder {
    const char* name;
    bool blockSizeFirst; // op 3 before op 2
    const char* what;    // for a step's text
    host::DspOpening opening(float sampleRate, std::int32_t blockSize) const {
        return {sampleRate, blockSize, -1, blockSizeFirst};
    }
};
const std::vector<OpeningOrder>& openingOrders();

class Caller {
public:
    Caller() = default;
    Caller(const CallerWords& words, int stackOffset) : words_(&words), stackOffset_(stackOffset) {}

    // Makes the call (the core's body, or, with the stack off, the entry
    // and its words through a trampoline) in the caller's state. A broken
    // promise goes into `problem` (empty when there is none).
    HostWord call(host::Call& call, host::CallBody body, std::string& problem) const;

    // The exports, in the caller's state.
    std::int32_t getModuleProperties(GetModulePropertiesFn fn, std::int32_t index, ModuleProperties* props,
                                     std::string& problem) const;
    void* makeModule(MakeModuleFn fn, std::int32_t index, std::int32_t type, HostCallback callback,
                     HostWord hostValue, std::string& problem) const;

    const CallerWords& words() const;
    // The words a guarded module runs in for this caller: every exception
    // masked, rounding to nearest, the caller's flush-to-zero and
    // denormals-are-zero (what a model of its arithmetic must use too).
    host::FpWords moduleWords() const;
    int stackOffset() const { return stackOffset_; }
    bool usual() const { return words_ == nullptr || (words_ == &callerWordsTable()[0] && stackOffset_ == 0); }
    // "MXCSR 0x1900, x87 0x1332 (invalid, zero-divide and overflow
    // unmasked), the stack 8 bytes off 16".
    std::string describe() const;

private:
    const CallerWords* words_ = nullptr; // null: the usual words
    int stackOffset_ = 0;
};

// While one lives, this thread computes as a module called by `caller`
// does (Caller::moduleWords); the words before are given back after.
class ComputeAsModule : public host::FpWordsScope {
public:
    explicit ComputeAsModule(const Caller& caller) : FpWordsScope(caller.moduleWords()) {}
};

} // namespace qem::validate
