// A file the host reads for a command (a Standard MIDI File, a sound file)
// that is malformed or cannot be read.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qem::host {

// what() is one line: "<source>: byte offset <N>: <reason>", with the parts
// that are known, e.g. "take.wav: byte offset 40: the data chunk declares
// 88200 bytes but 956 follow".
class FileError : public std::runtime_error {
public:
    static constexpr std::uint64_t kNoOffset = static_cast<std::uint64_t>(-1);
    // source, when given, is the file's name and leads the message.
    FileError(std::uint64_t offset, const std::string& reason, const std::string& source = {})
        : std::runtime_error((source.empty() ? std::string() : source + ": ") +
                             (offset == kNoOffset ? std::string() : "byte offset " + std::to_string(offset) + ": ") +
                             reason),
          offset_(offset), reason_(reason) {}
    // Where reading stopped, or kNoOffset when the cause has no place in the file.
    std::uint64_t offset() const { return offset_; }
    const std::string& reason() const { return reason_; }
    // The same error, with the file named.
    FileError of(const std::string& source) const { return FileError(offset_, reason_, source); }

private:
    std::uint64_t offset_;
    std::string reason_;
};

} // namespace qem::host
