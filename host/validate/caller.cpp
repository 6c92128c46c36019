/*
 * Runs the validator's calls into a module under a chosen host's floating-point control words and,
 * on 32-bit x86, with a misaligned stack, then reports what the module handed back. A Caller keeps
 * a pointer into callerWordsTable plus a stack offset. Every call goes through inState, which
 * saves the validator's words, installs the caller's, makes the call plainly or through the
 * qemCallOffStack trampoline, reads the words straight back, restores the validator's own and lets
 * handedBack turn any difference into a one-line problem.
 */
#include "host/validate/caller.h"

#include "host/core/text.h"

#include <bit>

#if defined(__i386__)
// Calls `entry` with `count` 32-bit arguments, cdecl, the stack pointer
// `offset` bytes below a 16-byte boundary at the call: what a host whose
// compiler keeps only 4-byte alignment hands a module.
extern "C" std::uint32_t qemCallOffStack(const void* entry, const std::uintptr_t* words, int count, int offset);
#if defined(_WIN32)
// 32-bit Windows gives C symbols a leading underscore, so the assembly must define the decorated
// name that the extern "C" declaration links to.
#define QEM_OFF_STACK "_qemCallOffStack"
#else
#define QEM_OFF_STACK "qemCallOffStack"
#endif
// With count 3 and offset 8, 12 bytes are reserved, the pointer is rounded down to a multiple of
// 16 and then lowered 8 more, so the words sit 8 bytes off the boundary at the call. esi and edi
// are saved because rep movsl uses them, and ebp anchors the frame, so leal -8(%ebp) restores esp
// however far it moved.
asm(".text\n"
    ".globl " QEM_OFF_STACK "\n" QEM_OFF_STACK ":\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl 12(%ebp), %esi\n"     // the words
    "    movl 16(%ebp), %ecx\n"     // how many
    "    leal 0(,%ecx,4), %eax\n"
    "    movl %esp, %edx\n"
    "    subl %eax, %edx\n"         // room for them
    "    andl $-16, %edx\n"         // on a 16-byte boundary
    "    subl 20(%ebp), %edx\n"     // and then `offset` bytes off it
    "    movl %edx, %esp\n"
    "    movl %esp, %edi\n"
    "    cld\n"
    "    rep movsl\n"
    "    call *8(%ebp)\n"
    "    leal -8(%ebp), %esp\n"     // the caller pops: back to the two saved
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebp\n"
    "    ret\n");
#endif

namespace qem::validate {

// Built once, on first use: the usual row is whatever readFpWords answers then, and usual()
// compares addresses against this row, so the vector is never rebuilt or reordered.
const std::vector<CallerWords>& callerWordsTable() {
    static const std::vector<CallerWords> table = {
        {"usual", host::readFpWords(), "the host's usual words"},
        {"unmasked", {0x1900, 0x1332}, "invalid, zero-divide and overflow unmasked"},
        {"toward-zero", {0x7F80, 0x0E7F}, "rounding toward zero"},
        {"flush-to-zero", {0x9FC0, 0x027F}, "flush-to-zero and denormals-are-zero"},
        {"x87-24", {0x1F80, 0x007F}, "x87 precision of 24 bits"},
        {"x87-64", {0x1F80, 0x037F}, "x87 precision of 64 bits"},
        {"all", {0xF940, 0x0C72},
         "flush-to-zero, denormals-are-zero, rounding toward zero, invalid, zero-divide and overflow unmasked, x87 "
         "precision of 24 bits"},
    };
    return table;
}

// Exact, case-sensitive match on the names --caller takes; an unknown name gives null, left to the
// caller to refuse.
const CallerWords* findCallerWords(std::string_view name) {
    for (const CallerWords& w : callerWordsTable())
        if (name == w.name) return &w;
    return nullptr;
}

std::string callerWordsNames() {
    std::string names;
    for (const CallerWords& w : callerWordsTable()) names += (names.empty() ? "" : ", ") + std::string(w.name);
    return names;
}

const std::vector<OpeningOrder>& openingOrders() {
    static const std::vector<OpeningOrder> table = {
        {"usual", false, "sample rate, then block size"},
        {"block-first", true, "block size, then sample rate"},
    };
    return table;
}

bool canMisalignStack() {
#if defined(__i386__)
    return true;
#else
    return false; // the 64-bit calling convention requires the alignment
#endif
}

const CallerWords& Caller::words() const { return words_ != nullptr ? *words_ : callerWordsTable()[0]; }

// Keeps the validator's own words with the low six bits cleared and takes only flush-to-zero and
// denormals-are-zero from the caller: own MXCSR 0x1F80 with the flush-to-zero row's 0x9FC0 gives
// 0x1F80 | 0x8040 = 0x9FC0. The x87 word stays the validator's.
host::FpWords Caller::moduleWords() const {
    const host::FpWords own = callerWordsTable()[0].words;
    const std::uint32_t kept = 0x8040; // flush-to-zero, denormals-are-zero
    return {(own.mxcsr & ~kept & ~0x3Fu) | (words().words.mxcsr & kept), own.x87};
}

std::string Caller::describe() const {
    const host::FpWords w = words().words;
    std::string text = "MXCSR " + host::hexString(w.mxcsr) + ", x87 " + host::hexString(w.x87) + " (" +
                       words().what + ")";
    if (stackOffset_ != 0) text += ", the stack " + std::to_string(stackOffset_) + " bytes off 16";
    return text;
}

namespace {

// What the module handed back against what it was given.
std::string handedBack(host::FpWords given, host::FpWords back, std::uint16_t status) {
    std::string problem;
    // The low six MXCSR bits are cleared on both sides, so flags raised by the module's arithmetic
    // do not count as a change; only the control bits must come back.
    if ((back.mxcsr & ~0x3Fu) != (given.mxcsr & ~0x3Fu))
        problem = "handed back MXCSR " + host::hexString(back.mxcsr & ~0x3Fu) + " for " +
                  host::hexString(given.mxcsr & ~0x3Fu);
    if (back.x87 != given.x87)
        problem += (problem.empty() ? "handed back" : " and") + std::string(" x87 control word ") +
                   host::hexString(back.x87) + " for " + host::hexString(given.x87);
    // Status flags the given control word leaves unmasked: with x87 0x1332, ~0x1332 & 0x3F is
    // 0x0D, so a status of 0x0005 leaves 0x05 pending.
    const unsigned pending = status & ~given.x87 & 0x3Fu;
    // Judged only when the control word came back as given; a changed word is already reported
    // above.
    if (pending != 0 && back.x87 == given.x87)
        problem += (problem.empty() ? "" : "; ") + std::string("left x87 exception flags ") +
                   host::hexString(pending) + " that the caller's control word unmasks (its next x87 instruction traps)";
    return problem;
}

// The call in the caller's state: its words set last before the entry and
// read first after it; the validator's own given back whatever came.
template <class Plain>
HostWord inState(const Caller& caller, const void* entry, const std::uintptr_t* words, int count, Plain&& plain,
                 std::string& problem) {
    const host::FpWords own = host::readFpWords();
    // The usual caller skips the write, so its calls run in exactly the validator's words.
    if (!caller.usual()) host::writeFpWords(caller.words().words);
    const host::FpWords given = host::readFpWords(); // as the processor keeps them
    HostWord result;
#if defined(__i386__)
    // The trampoline needs an entry and at least one argument word; otherwise the plain body runs
    // even with an offset set.
    if (caller.stackOffset() != 0 && entry != nullptr && count > 0)
        result = static_cast<HostWord>(qemCallOffStack(entry, words, count, caller.stackOffset()));
    else
        result = plain();
#else
    (void)entry, (void)words, (void)count;
    result = plain();
#endif
    // Read before anything else runs, so these are the words the module left and not the
    // validator's.
    const host::FpWords back = host::readFpWords();
    const std::uint16_t status = host::readX87Status();
    // Restored before handedBack builds its strings, so the validator's own code never runs in the
    // caller's words.
    host::writeFpWords(own);
    problem = handedBack(given, back, status);
    return result;
}

} // namespace

HostWord Caller::call(host::Call& c, host::CallBody body, std::string& problem) const {
    std::uintptr_t words[6];
    const int count = host::callWords(c, words);
    return inState(*this, c.entry, words, count, [&] { return body(); }, problem);
}

std::int32_t Caller::getModuleProperties(GetModulePropertiesFn fn, std::int32_t index, ModuleProperties* props,
                                         std::string& problem) const {
    const std::uintptr_t words[] = {static_cast<std::uintptr_t>(index), reinterpret_cast<std::uintptr_t>(props)};
    return static_cast<std::int32_t>(inState(
        *this, reinterpret_cast<const void*>(fn), words, 2, [&] { return HostWord{fn(index, props)}; }, problem));
}

void* Caller::makeModule(MakeModuleFn fn, std::int32_t index, std::int32_t type, HostCallback callback,
                         HostWord hostValue, std::string& problem) const {
    const std::uintptr_t words[] = {static_cast<std::uintptr_t>(index), static_cast<std::uintptr_t>(type),
                                    reinterpret_cast<std::uintptr_t>(callback), static_cast<std::uintptr_t>(hostValue)};
    return reinterpret_cast<void*>(inState(
        *this, reinterpret_cast<const void*>(fn), words, 4,
        [&] { return reinterpret_cast<HostWord>(fn(index, type, callback, hostValue)); }, problem));
}

} // namespace qem::validate
