/*
 * Turns the user's UTF-8 paths into the form the platform opens, and tells what stands at a path
 * when it is not a regular file. platformPath is the one place that conversion happens. Under
 * Windows it first offers a path starting with '/' to Wine's Unix-to-DOS converter, and otherwise
 * widens the UTF-8 with wideText; natively it keeps the bytes as they are. notAFile goes through
 * platformPath too, and under Windows it judges device names by name before any call that opens
 * something.
 */
#include "host/core/paths.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace qem::host {
namespace {

#ifdef _WIN32
// The device a Windows file name stands for, whatever its folder and
// extension ("nul.scn", "C:\x\Aux.wav"), or empty.
std::string deviceName(const std::filesystem::path& path) {
    std::wstring name = path.filename().native();
    // Only the part before the first dot counts, so "nul.scn" and "nul.tar.gz" both test as NUL; a
    // name that starts with a dot becomes empty and matches nothing.
    name = name.substr(0, name.find(L'.'));
    while (!name.empty() && (name.back() == L' ' || name.back() == L':')) name.pop_back();
    std::string upper;
    for (wchar_t c : name) {
        // Any non-ASCII character means no device, except the three superscript digits, which are
        // read as '1', '2' and '3', so "COM¹" tests as COM1.
        if (c > 0x7F && c != 0xB9 && c != 0xB2 && c != 0xB3) return {};
        upper += c == 0xB9 ? '1' : c == 0xB2 ? '2' : c == 0xB3 ? '3' : static_cast<char>(std::toupper(static_cast<int>(c)));
    }
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (upper == device) return upper;
    // COM and LPT count only with a single digit from 1 to 9: "COM0" and "COM10" are ordinary
    // names.
    if (upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
        upper[3] >= '1' && upper[3] <= '9')
        return upper;
    return {};
}
#endif

} // namespace

#ifdef _WIN32
std::wstring wideText(const std::string& text) {
    if (text.empty()) return {};
    // The first call, with no buffer, only counts the UTF-16 units; the second call fills them in.
    // A failed count of 0 gives an empty string rather than a negative size.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}
#endif

std::filesystem::path programPath() {
#ifdef _WIN32
    wchar_t path[32768];
    const DWORD n = GetModuleFileNameW(nullptr, path, 32768);
    // A count equal to the buffer size means the name may have been cut off, so an empty path is
    // returned instead.
    return n > 0 && n < 32768 ? std::filesystem::path(std::wstring(path, n)) : std::filesystem::path();
#else
    std::error_code ec;
    // With an error_code, read_symlink returns an empty path when the link cannot be read.
    return std::filesystem::read_symlink("/proc/self/exe", ec);
#endif
}

std::filesystem::path platformPath(const std::string& path) {
#ifdef _WIN32
    // Wine's kernel32 offers the Unix-to-DOS conversion (its argument in
    // the Unix character set, UTF-8); Windows has no Unix paths to convert.
    using WineToDos = WCHAR*(CDECL*)(const char*);
    // Looked up once for the process; outside Wine, kernel32 has no such export and the pointer
    // stays null.
    static auto toDos = reinterpret_cast<WineToDos>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
    // Only absolute Unix paths go to the converter; relative and DOS paths are widened as they
    // are.
    if (toDos != nullptr && !path.empty() && path[0] == '/') {
        if (WCHAR* dos = toDos(path.c_str())) {
            std::filesystem::path out(dos);
            // The converter's string comes from the process heap and is freed once the path has
            // copied it; an empty result falls through to plain widening.
            HeapFree(GetProcessHeap(), 0, dos);
            if (!out.empty()) return out;
        }
    }
    return std::filesystem::path(wideText(path));
#else
    return std::filesystem::path(path);
#endif
}

std::optional<std::string> notAFile(const std::string& path) {
    const std::filesystem::path local = platformPath(path);
#ifdef _WIN32
    // Devices are recognised by name alone, before anything is opened.
    if (std::string device = deviceName(local); !device.empty()) return "the Windows device " + device;
    const DWORD attributes = GetFileAttributesW(local.c_str());
    // When nothing is there or it cannot be reached, the answer is nothing, and the later open
    // says why.
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "a folder";
    // What opening it gives: a file on a disk, or a device, a pipe ...
    HANDLE file = CreateFileW(local.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    // The handle is opened with no access rights, only to ask for its type; if it cannot be
    // opened, the judgment is left to the later open.
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    if (type == FILE_TYPE_CHAR) return "a character device";
    if (type == FILE_TYPE_PIPE) return "a pipe";
    if (type != FILE_TYPE_DISK) return "not a file";
    return std::nullopt;
#else
    struct stat st {};
    // stat follows links, so a link to a regular file counts as a file. A failing stat gives
    // nothing.
    if (stat(local.c_str(), &st) != 0) return std::nullopt;
    if (S_ISREG(st.st_mode)) return std::nullopt;
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISFIFO(st.st_mode)) return "a FIFO (a named pipe)";
    if (S_ISCHR(st.st_mode)) return "a character device";
    if (S_ISBLK(st.st_mode)) return "a block device";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    // Covers any mode that is none of the kinds above.
    return "not a file";
#endif
}

} // namespace qem::host
