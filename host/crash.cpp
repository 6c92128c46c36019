/*
 * Turns a fault in the loaded module into one line on stderr and the exit status kExitCrashed.
 * reportCrashes copies the file name into a static buffer and installs onFault, as the
 * unhandled-exception filter under Windows or as the handler of five fault signals elsewhere.
 * onFault names the signal or exception, flushes standard output, asks crashLine for the line,
 * writes it and ends the process. crashLine and the Line writer fill only fixed buffers, so
 * nothing on the handler's path allocates. reportCrashes must run before a fault for g_file to
 * hold the name.
 */
#include "host/crash.h"

#include "host/core/instance.h"
#include "host/status.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace qem::host {
namespace {

// Text into a fixed buffer, cut to fit: nothing here may allocate.
class Line {
public:
    // Adding the empty string puts a terminator at out_[0], so the buffer is a valid string before
    // anything is added; size must be at least 1.
    Line(char* out, std::size_t size) : out_(out), size_(size) { add(""); }
    Line& add(const char* text) {
        while (*text != 0 && used_ + 1 < size_) out_[used_++] = *text++;
        // used_ stops one short of size_, so the terminator always fits and any text past it is
        // dropped.
        out_[used_ < size_ ? used_ : size_ - 1] = 0;
        return *this;
    }
    Line& add(long long v) {
        char digits[24];
        int n = 0;
        // The magnitude is taken in unsigned arithmetic, so even the most negative long long
        // (magnitude 9223372036854775808) needs no signed negation.
        unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        // Digits come out least significant first: -305 gives '5','0','3', then '-', and the
        // reversal below makes "-305".
        do digits[n++] = static_cast<char>('0' + u % 10);
        while ((u /= 10) != 0);
        if (v < 0) digits[n++] = '-';
        char text[24];
        for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
        text[n] = 0;
        return add(text);
    }

    Line& hex(std::uint32_t v, int digits) {
        static const char kHex[] = "0123456789ABCDEF";
        char text[12] = "0x";
        // The highest nibble is written first: hex(0xC0000005, 8) gives "0xC0000005"; with 6
        // digits only the low 24 bits show.
        for (int i = 0; i < digits; ++i) text[2 + i] = kHex[(v >> (4 * (digits - 1 - i))) & 15];
        text[2 + digits] = 0;
        return add(text);
    }

private:
    char* out_;
    std::size_t size_;
    std::size_t used_ = 0;
};

// Filled by reportCrashes and read by the handlers, which must not touch the std::string; a longer
// name is cut to 1023 bytes.
char g_file[1024]; // the deliverable, as the user named it

#ifdef _WIN32
// Other codes give nullptr, and the line then shows the code alone.
const char* exceptionName(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    default: return nullptr;
    }
}

LONG WINAPI onFault(EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    char fault[64];
    Line text(fault, sizeof fault);
    text.add("exception ").hex(code, 8);
    if (const char* name = exceptionName(code)) text.add(" (").add(name).add(")");
    // What was printed before the fault goes out ahead of the crash line.
    std::fflush(stdout);
    // Static, so the 2 KiB of text takes no room on the faulting thread's stack.
    static char line[2048];
    crashLine(line, sizeof line, g_file, fault);
    std::fputs(line, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    // The process ends here with kExitCrashed, so the system's own crash handling never runs.
    TerminateProcess(GetCurrentProcess(), kExitCrashed);
    return EXCEPTION_EXECUTE_HANDLER;
}
#else
// SIGABRT is among them, so an abort inside the module is reported the same way.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void onFault(int signal) {
    char fault[64];
    Line text(fault, sizeof fault);
    text.add("signal ").add(signal);
    // The name comes without its SIG prefix, or as null for a number the library does not know.
    if (const char* name = sigabbrev_np(signal)) text.add(" (SIG").add(name).add(")");
    // The C library's buffer of what was printed: the module faulted in its
    // own code, not inside the library's output functions.
    std::fflush(stdout);
    static char line[2048];
    crashLine(line, sizeof line, g_file, fault);
    const std::size_t n = std::strlen(line);
    // Line cut the text to at most 2047 bytes, so the newline overwrites the terminator inside the
    // buffer.
    line[n] = '\n';
    (void)!write(STDERR_FILENO, line, n + 1);
    // _exit runs no exit handlers and flushes no stdio buffers; stdout was flushed above.
    _exit(kExitCrashed);
}
#endif

} // namespace

void crashLine(char* out, std::size_t size, const char* file, const char* fault) {
    Line line(out, size);
    line.add("qemhost: ").add(file).add(": the module crashed: ").add(fault);
    // Gives the call running on this thread, if any, and an instance whose clock supplies the
    // sample.
    const UnderWay now = callUnderWay();
    if (now.call == nullptr) {
        line.add(", outside any call into the module");
        return;
    }
    const Call& c = *now.call;
    const char* half = c.half == Half::Dsp ? "dsp " : "panel ";
    line.add(" in ");
    switch (c.kind) {
    // For makeModule the op field is printed as its second argument.
    case Call::Kind::MakeModule: line.add("makeModule(0, ").add(c.op).add(")"); break;
    case Call::Kind::Dispatcher: {
        line.add(half).add("op ").add(c.op);
        if (const char* name = dispatcherOpName(c.half, c.op)) line.add(" ").add(name);
        line.add("(index=").add(c.index).add(")");
        break;
    }
    case Call::Kind::Event: {
        const std::int32_t type = c.event->type;
        line.add("dsp event ");
        if (type == PinStateEvent) line.add("pinState(pin=").add(c.event->value3).add(")");
        else if (type == MidiEvent) line.add("midi(message=").hex(static_cast<std::uint32_t>(c.event->value1), 6).add(")");
        else if (type == CallEvent) line.add("call (a call it scheduled)");
        else line.add("of type ").add(type);
        break;
    }
    case Call::Kind::Process:
        line.add("dsp process(offset=").add(c.offset).add(", count=").add(c.count).add(")");
        break;
    }
    // Only when an instance is known, e.g. " at sample 0".
    if (now.instance != nullptr) line.add(" at sample ").add(static_cast<long long>(now.instance->clock()));
}

void reportCrashes(const std::string& file) {
    // Copied now, while allocating is still allowed.
    Line(g_file, sizeof g_file).add(file.c_str());
#ifdef _WIN32
    // Keeps Windows from showing error dialogs, so the filter's line and exit status are what the
    // user gets.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(&onFault);
#else
    // A stack of its own: a stack overflow leaves none to run on.
    static char alternate[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = &onFault;
    // SA_ONSTACK runs the handler on that stack; SA_RESETHAND restores the default action on
    // entry, so a second fault inside the handler ends the process with the signal itself.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kFaults) sigaction(signal, &action, nullptr);
#endif
}

} // namespace qem::host
