// The host's own work inside a call into the module: answering one of its
// requests, or the drawing stand-in keeping what a paint draws. A layer
// that watches what the module does (the validator's count of the module's
// allocations) is told where that work begins and ends, so that it counts
// the module's doing alone.
#pragma once

#include <atomic>

namespace qem::host {

class HostWork {
public:
    // Told true as host work begins on this thread, false as it ends.
    using Observer = void (*)(bool begins);
    // The one observer (null: none).
    static void observe(Observer observer) { observer_.store(observer); }

    HostWork() {
        if (Observer o = observer_.load(std::memory_order_relaxed)) o(true);
    }
    ~HostWork() {
        if (Observer o = observer_.load(std::memory_order_relaxed)) o(false);
    }
    HostWork(const HostWork&) = delete;
    HostWork& operator=(const HostWork&) = delete;

private:
    static inline std::atomic<Observer> observer_{nullptr};
};

} // namespace qem::host
