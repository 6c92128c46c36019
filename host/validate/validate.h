// qemhost validate: every deliverable driven through many seeded sessions
// (sessions.h), each batch in a child process (host/process/child.h), so a module
// that crashes, hangs or aborts fails that session alone, with its signal or
// exception code, and the validator goes on.
#pragma once

#include "host/validate/sessions.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace qem::validate {

struct ValidateOptions {
    std::uint64_t seed = 1;  // session i of a deliverable runs with seed + i
    int sessions = 100;      // per deliverable
    int jobs = 1;            // deliverables validated at once
    double timeout = 60;     // seconds one session may take
    SessionChoice choice;
};

// The parent: every file, a table, "N passed, M failed". Exit status 0 only
// when nothing failed, 2 when a file could not be loaded at all.
int validateFiles(const std::vector<std::string>& files, const ValidateOptions& options, std::ostream& out,
                  std::ostream& err);

// A child: sessions `first` to options.sessions-1 of one file, a line per
// session (see validate.cpp) and child.h's item-done line after each.
int validateChild(const std::string& file, const ValidateOptions& options, int first, std::ostream& out);

// qemhost run FILE --session SEED: one session in this process, every step
// printed (every call and request too with `trace`). Exit status 0 when it
// passes, 1 when it fails.
int replaySession(const std::string& file, std::uint64_t seed, const SessionChoice& choice, bool trace,
                  std::ostream& out);

} // namespace qem::validate
