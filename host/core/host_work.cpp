/*
 * Keeps one process-wide observer in an atomic and calls it with true when a HostWork is
 * constructed and false when it is destroyed.
 */
#include "host/core/host_work.h"

#include <atomic>

namespace qem::host {
namespace {
std::atomic<HostWork::Observer> g_observer{nullptr};
} // namespace

void HostWork::observe(Observer observer) { g_observer.store(observer); }

HostWork::HostWork() {
    if (Observer o = g_observer.load(std::memory_order_relaxed)) o(true);
}

HostWork::~HostWork() {
    if (Observer o = g_observer.load(std::memory_order_relaxed)) o(false);
}

} // namespace qem::host
