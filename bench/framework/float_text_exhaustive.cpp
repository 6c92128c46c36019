// Checks floatText against an independent oracle on all 2^32 float bit
// patterns. Not a test (it takes minutes): build and run on demand,
//   cmake --build build/native --target float_text_exhaustive
//   build/native/bench/framework/float_text_exhaustive [THREADS [STRIDE]]
// THREADS: worker threads (default: one per core); STRIDE: check every
// STRIDE-th pattern only, 0, STRIDE, 2*STRIDE, ... (default 1: all of
// them). All patterns take most of an hour on two cores (STRIDE 40 measured
// 80 s); STRIDE 4099 about a second. A progress line on stderr every few
// seconds; the result on stdout, with the number of patterns checked; exit
// status 1 when any pattern differs, 64 for a bad argument.
//
// The oracle is tests/support/float_text_oracle.h; CTest runs it on a
// stride of about a million patterns (float_text_oracle_test).
#include "framework/value_text.h"
#include "tests/support/float_text_oracle.h"

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A whole number in [low, high], or nothing.
bool readNumber(const char* text, std::uint64_t low, std::uint64_t high, std::uint64_t& out) {
    if (text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    out = v;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    constexpr std::uint64_t kPatterns = std::uint64_t(1) << 32;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: float_text_exhaustive [THREADS [STRIDE]]\n"
                        "Checks floatText against an independent oracle on every float bit pattern.\n"
                        "  THREADS  worker threads, 1 to 1024 (default: one per core)\n"
                        "  STRIDE   check every STRIDE-th pattern only, 1 to 4294967296 (default 1: all\n"
                        "           2^32, most of an hour on two cores; 4099: about a second)\n"
                        "Progress goes to stderr; exit status 1 when any pattern differs.\n");
            return 0;
        }
    }
    if (argc > 3) {
        std::fprintf(stderr, "float_text_exhaustive: too many arguments (see --help)\n");
        return 64;
    }
    std::uint64_t threads = std::thread::hardware_concurrency() > 0 ? std::thread::hardware_concurrency() : 1;
    std::uint64_t stride = 1;
    if (argc > 1 && !readNumber(argv[1], 1, 1024, threads)) {
        std::fprintf(stderr, "float_text_exhaustive: THREADS '%s' is not a number from 1 to 1024 (see --help)\n",
                     argv[1]);
        return 64;
    }
    if (argc > 2 && !readNumber(argv[2], 1, kPatterns, stride)) {
        std::fprintf(stderr, "float_text_exhaustive: STRIDE '%s' is not a number from 1 to 4294967296 (see --help)\n",
                     argv[2]);
        return 64;
    }
    // Patterns k * stride for k = 0 .. total - 1, the k shared out among the threads.
    const std::uint64_t total = (kPatterns + stride - 1) / stride;
    std::atomic<std::uint64_t> differences{0};
    std::atomic<std::uint64_t> done{0}; // patterns checked, counted in batches
    std::mutex printLock;
    auto start = std::chrono::steady_clock::now();

    std::vector<std::thread> pool;
    for (std::uint64_t t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            std::fesetround(FE_TOWARDZERO); // per thread: the oracle's truncating conversion
            const std::uint64_t begin = total * t / threads, end = total * (t + 1) / threads;
            std::uint64_t batch = 0;
            for (std::uint64_t k = begin; k < end; ++k) {
                if (++batch == 65536) {
                    done += batch;
                    batch = 0;
                }
                const auto bits = static_cast<std::uint32_t>(k * stride);
                float f;
                std::memcpy(&f, &bits, sizeof f);
                const std::string got(qem::floatText(f));
                const std::string want = qem::test::floatTextOracle(bits);
                if (got != want && differences.fetch_add(1) < 20) {
                    std::lock_guard<std::mutex> lock(printLock);
                    std::printf("0x%08X: floatText %s, oracle %s\n", bits, got.c_str(), want.c_str());
                }
            }
            done += batch;
        });
    }
    // Progress: what share is done, and an estimate of the time left.
    std::atomic<bool> finished{false};
    std::thread progress([&] {
        while (!finished) {
            for (int i = 0; i < 50 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (finished) break;
            double share = static_cast<double>(done.load()) / static_cast<double>(total);
            double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::fprintf(stderr, "%5.1f%% checked, %llu differences, about %.0f s left\n", share * 100,
                         static_cast<unsigned long long>(differences.load()),
                         share > 0 ? elapsed / share - elapsed : 0.0);
        }
    });
    for (std::thread& th : pool) th.join();
    finished = true;
    progress.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (stride == 1)
        std::printf("%llu differences in all %llu bit patterns, %.0f s on %llu threads\n",
                    static_cast<unsigned long long>(differences.load()), static_cast<unsigned long long>(done.load()),
                    seconds, static_cast<unsigned long long>(threads));
    else
        std::printf("%llu differences in %llu bit patterns (a stride of %llu through the 4294967296), %.0f s on %llu threads\n",
                    static_cast<unsigned long long>(differences.load()), static_cast<unsigned long long>(done.load()),
                    static_cast<unsigned long long>(stride), seconds, static_cast<unsigned long long>(threads));
    return differences.load() == 0 ? 0 : 1;
}
