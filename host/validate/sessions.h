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
//   contract   the exports: getModuleProperties and makeModule for every
//              index and type (also the first steps of every other kind)
#pragma once

#include "host/core/library.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qem::validate {

struct SessionResult {
    bool passed = true;
    int step = 0;            // the failing step (or the number of steps done)
    std::string stepText;    // what the failing step did
    std::string failure;     // what went wrong
    std::string kind;        // the kind of session
    std::uint64_t calls = 0; // calls made into the module
};

struct SessionOptions {
    std::string only;                           // a session kind, or empty for the seed's choice
    std::function<void(const std::string&)> log; // every step (and, with trace, every call)
    bool trace = false;
};

// The kinds `only` accepts.
bool isSessionKind(const std::string& kind);
std::string sessionKinds(); // "life, threads, instances, churn, contract"

// Runs session `seed` against a loaded deliverable. Never throws for a
// fault of the module: that is the result's failure.
SessionResult runSession(const host::Library& library, std::uint64_t seed, const SessionOptions& options);

} // namespace qem::validate
