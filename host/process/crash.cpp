#include "host/process/crash.h"

#include "host/core/instance.h"
#include "host/process/status.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace qem::host {
namespace {

// Text into a fixed buffer, cut to fit: nothing here may allocate.
class Line {
public:
    Line(char* out, std::size_t size) : out_(out), size_(size) { add(""); }
    Line& add(const char* text) {
        while (*text != 0 && used_ + 2 < size_) out_[used_++] = *text++; // room for a line end
        out_[used_] = 0;
        return *this;
    }
    Line& add(long long v) {
        char digits[24];
        int n = 0;
        unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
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
        for (int i = 0; i < digits; ++i) text[2 + i] = kHex[(v >> (4 * (digits - 1 - i))) & 15];
        text[2 + digits] = 0;
        return add(text);
    }
    // Ends the line with a line feed; its length.
    std::size_t end() {
        out_[used_++] = '\n';
        out_[used_] = 0;
        return used_;
    }

private:
    char* out_;
    std::size_t size_;
    std::size_t used_ = 0;
};

char g_file[1024];           // the deliverable, as the user named it (reportCrashes)
const char* g_mark = nullptr; // a child's mark (endChildOnCrash)
char g_context[1024] = "";   // what the child is doing, set on one thread
char g_line[3072];           // the line being written, on the one thread that faults first

#ifdef _WIN32
const char* exceptionName(unsigned code) {
    switch (code) {
    case 0xC0000005: return "access violation";
    case 0xC000001D: return "illegal instruction";
    case 0xC0000096: return "privileged instruction";
    case 0xC0000094: return "integer division by zero";
    case 0xC00000FD: return "stack overflow";
    case 0xC0000409: return "stack buffer overrun";
    case 0x80000003: return "breakpoint";
    case 0xC0000374: return "heap corruption";
    case 0xC000008D: return "floating-point denormal operand";
    case 0xC000008E: return "floating-point division by zero";
    case 0xC000008F: return "floating-point inexact result";
    case 0xC0000090: return "floating-point invalid operation";
    case 0xC0000091: return "floating-point overflow";
    case 0xC0000092: return "floating-point stack check";
    case 0xC0000093: return "floating-point underflow";
    case 0xC00002B4: return "floating-point multiple faults";
    case 0xC00002B5: return "floating-point multiple traps";
    default: return nullptr;
    }
}
#endif

Line& addFault(Line& line, unsigned code) {
#ifdef _WIN32
    line.add("exception ").hex(code, 8);
    if (const char* name = exceptionName(code)) line.add(" (").add(name).add(")");
#else
    line.add("signal ").add(static_cast<long long>(code));
    if (const char* name = sigabbrev_np(static_cast<int>(code))) line.add(" (SIG").add(name).add(")");
#endif
    return line;
}

// The call into the module under way on this thread, with its sample.
Line& addCall(Line& line) {
    const UnderWay now = callUnderWay();
    if (now.call == nullptr) return line.add("outside any call into the module");
    const Call& c = *now.call;
    const char* half = c.half == Half::Dsp ? "dsp " : "panel ";
    switch (c.kind) {
    case Call::Kind::MakeModule: line.add("makeModule(0, ").add(c.op).add(")"); break;
    case Call::Kind::Dispatcher:
        line.add(half).add("op ").add(c.op);
        if (const char* name = dispatcherOpName(c.half, c.op)) line.add(" ").add(name);
        line.add("(index=").add(c.index).add(")");
        break;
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
    if (now.instance != nullptr) line.add(" at sample ").add(static_cast<long long>(now.instance->clock()));
    return line;
}

// The line for a fault `code`, into g_line; its length.
std::size_t faultLine(unsigned code) {
    Line line(g_line, sizeof g_line);
    if (g_mark != nullptr) { // a child's: its context and the call, for the parent
        line.add(g_mark).add(g_context);
        if (callUnderWay().call != nullptr) addCall(line.add(g_context[0] != 0 ? "; the last call into the module: " : "the last call into the module: "));
    } else {
        addCall(addFault(line.add("qemhost: ").add(g_file).add(": the module crashed: "), code)
                    .add(callUnderWay().call != nullptr ? " in " : ", "));
    }
    return line.end();
}

#ifdef _WIN32
LONG WINAPI onFault(EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    const bool child = g_mark != nullptr;
    if (!child) std::fflush(stdout);
    const std::size_t n = faultLine(code);
    DWORD written = 0;
    WriteFile(GetStdHandle(child ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), g_line, static_cast<DWORD>(n), &written,
              nullptr);
    // A child's status is the exception code: the parent names it.
    TerminateProcess(GetCurrentProcess(), child ? code : static_cast<UINT>(kExitCrashed));
    return EXCEPTION_EXECUTE_HANDLER;
}

void install() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(&onFault);
}
#else
void onFault(int signal) {
    const bool child = g_mark != nullptr;
    // The C library's buffer of what was printed: the module faulted in its
    // own code, not inside the library's output functions.
    if (!child) std::fflush(stdout);
    const std::size_t n = faultLine(static_cast<unsigned>(signal));
    (void)!write(child ? STDOUT_FILENO : STDERR_FILENO, g_line, n);
    if (!child) _exit(kExitCrashed);
    raise(signal); // the handler was reset: the default action, as if never caught
}

void install() {
    // A stack of its own: a stack overflow leaves none to run on.
    static char alternate[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = &onFault;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(signal, &action, nullptr);
}
#endif

void copy(char* out, std::size_t size, const std::string& text) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

} // namespace

void reportCrashes(const std::string& file) {
    copy(g_file, sizeof g_file, file);
    g_mark = nullptr;
    install();
}

void endChildOnCrash(const char* mark) {
    g_mark = mark;
#ifndef _WIN32
    rlimit none{0, 0}; // the parent names the fault: no core file
    setrlimit(RLIMIT_CORE, &none);
#endif
    install();
}

void setCrashContext(const std::string& text) { copy(g_context, sizeof g_context, text); }

std::string faultName(unsigned code) {
    char text[128];
    Line line(text, sizeof text);
    addFault(line, code);
    return text;
}

} // namespace qem::host
