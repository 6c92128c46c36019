// Paths as the user gives them and as the platform opens them.
//
// The host holds every path as the user gave it, in UTF-8 (the command
// line and scenarios are UTF-8 in both builds), and prints it so. Every
// path a command takes (a deliverable, a script, a MIDI or sound file, a
// picture, a folder) becomes the platform's form here, in one place, just
// before something opens it: natively the bytes as they are; under Windows
// UTF-16, so any character the file system allows opens, and a Unix path
// ("/home/x.sep", as Wine passes it) in its DOS form ("Z:\home\x.sep").
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace qem::host {

// A user's path in the platform's form, ready to open.
std::filesystem::path platformPath(const std::string& path);
// A user's path as a path object, without the DOS conversion: for taking
// it apart (its folder, its stem) and putting it together again.
inline std::filesystem::path utf8Path(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}
#ifdef _WIN32
// UTF-8 text as UTF-16, every character kept (a byte that is not UTF-8
// becomes U+FFFD): what the platform's own functions take.
std::wstring wideText(const std::string& utf8);
#endif
// This program's own file.
std::filesystem::path programPath();
// A path object in UTF-8, as messages and child command lines give it.
inline std::string pathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Opens a file (fopen's modes) by its platform path: _wfopen under Windows.
inline std::FILE* openFile(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    wchar_t wide[8] = {};
    for (int i = 0; i < 7 && mode[i] != 0; ++i) wide[i] = static_cast<wchar_t>(mode[i]);
    return _wfopen(path.c_str(), wide);
#else
    return std::fopen(path.c_str(), mode);
#endif
}

// What stands at a user's path when it is there but is not a file that can
// be read and written as one: "a folder", "the Windows device NUL" (under
// Windows a device name, with any extension and in any folder, names the
// device: reading AUX waits forever, NUL reads nothing), "a FIFO (a named
// pipe)", "a character device", ... Nothing for a regular file, or when
// nothing is there (opening it then says why).
std::optional<std::string> notAFile(const std::string& path);

} // namespace qem::host
