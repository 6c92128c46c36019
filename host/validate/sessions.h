// The validator's sessions: from one seed, a legal but hostile life of a
// module, step by step, every step checked by the rig (rig.h).
//
// Kinds of session, chosen by the seed (or forced with `only`):
//   life       one instance: halves made and started in the orders a host
//              may choose, ops before open, a host that reports fewer or more
//              pins, hostile values, MIDI, audio in blocks of 1 to 4096
//              samples, pin-state storms, every dispatcher op 0 to 255,
//              events of unknown types, panels reopened with the pins
//              existing, paints of every width and background
//   threads    the same module's DSP half and panel half driven from two
//              threads at once, values crossing between them in a queue
//   instances  1000 instances of each half alive at once
//   churn      halves made and closed in quick succession, in every order
//   memory     a short life of the module with memory to spare, its
//              allocations counted; then the same life again for each of
//              them, that one refused as if memory had run out: no crash,
//              nothing leaked, and once memory is back the panel shows the
//              model's text at its next change
//   contract   the exports: getModuleProperties and makeModule for every
//              index and type (also the first steps of every other kind)
//
// Every session is also a host of the field (caller.h): the seed chooses
// the floating-point words the host calls with (the usual ones about half
// the time) and, on 32-bit Windows, how far off 16 bytes its stack is; each
// call must hand the words back. Every session ends by closing what is
// still open, and the module must have freed every block it allocated.
#pragma once

#include "host/core/library.h"
#include "host/validate/checks.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace qem::validate {

struct SessionResult {
    bool passed = true;
    int step = 0;            // the failing step (or the number of steps done)
    std::string stepText;    // what the failing step did
    std::string failure;     // what went wrong
    std::string kind;        // the kind of session
    std::string caller;      // how the host called, when not as usual (empty then)
    CheckId check = CheckId::HostGoesOn; // the check the failing step broke
    bool generic = false;    // the module has no row of the profile: the generic checks only
    std::uint64_t calls = 0; // calls made into the module
};

// What a user chooses of the sessions: validate's --only and --caller, and
// run --session's, which replays one as validate ran it.
struct SessionChoice {
    std::string only;   // a session kind, or empty for the seed's choice
    std::string caller; // the caller's words by name (caller.h), or empty for the seed's choice
    std::vector<std::string> checks; // the checks (checks.h) to run, or empty for all
    // The same as command-line arguments ("--only life --caller unmasked"):
    // what a child process is given, and what the line that replays a
    // session says.
    std::vector<std::string> arguments() const;
    // What is wrong with it, in one line ("--only x: not a kind of session
    // (life, ...)"), or empty.
    std::string problem() const;
};

struct SessionOptions {
    SessionChoice choice;
    std::function<void(const std::string&)> log; // every step
    std::ostream* trace = nullptr;               // every call and request, as the trace prints them

};

// The kinds `only` accepts.
bool isSessionKind(const std::string& kind);
std::string sessionKinds(); // "life, threads, instances, churn, memory, contract"

// Runs session `seed` against a loaded deliverable. Never throws for a
// fault of the module: that is the result's failure.
SessionResult runSession(const host::Library& library, std::uint64_t seed, const SessionOptions& options);

} // namespace qem::validate
