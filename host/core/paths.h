// Paths as the user gives them and as the platform opens them.
//
// Every path a command takes (a deliverable, a script, a MIDI or sound file,
// a picture, a folder) becomes the platform's form here, in one place,
// before anything opens it.
#pragma once

#include <string>

namespace qem::host {

// A path as the platform's loader and file functions want it. Under Wine a
// Unix path ("/home/x.sep") becomes its DOS form ("Z:\home\x.sep");
// elsewhere the path is returned as it is.
std::string platformPath(const std::string& path);

} // namespace qem::host
