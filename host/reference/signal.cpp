/*
 * Builds and evaluates input signals: a constant, a linear ramp, a sine, or a sequence of samples
 * read from a file of little-endian 32-bit floats or passed in directly. Each factory sets kind_
 * and only the fields that kind uses. at() maps an absolute sample time, counted from start_, to a
 * value, and describe() turns the signal back into text. Sine values come from sinTurns, a series
 * evaluated here, rather than std::sin.
 */
#include "host/reference/signal.h"

#include "host/core/paths.h"
#include "host/core/text.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace qem::host {

// Takes the angle in whole turns, so sinTurns(0.25) is 1.
double sinTurns(double x) {
    // Reduce to a quarter turn r in [-1/4, 1/4] with sin(2 pi x) = s * sin(2 pi r).
    double f = x - std::floor(x);   // [0, 1)
    if (f >= 0.5) f -= 1.0;         // [-1/2, 1/2)
    // Folds into the quarter turn, e.g. x = 0.4 gives f = 0.1, since sin(0.8 pi) = sin(0.2 pi); x
    // = 0.8 becomes -0.2 after the previous line and stays.
    if (f > 0.25) f = 0.5 - f;      // sin(pi - a) = sin(a)
    else if (f < -0.25) f = -0.5 - f;
    const double kTwoPi = 6.283185307179586476925286766559;
    double y = f * kTwoPi;          // [-pi/2, pi/2]
    double y2 = y * y;
    // Taylor series to y^21: below 1e-16 relative error on this range.
    double term = y, sum = y;
    for (int k = 1; k <= 10; ++k) {
        // Each term is the previous one times -y^2/((2k)(2k+1)), producing -y^3/3!, y^5/5!, and so
        // on up to y^21.
        term = -term * y2 / static_cast<double>((2 * k) * (2 * k + 1));
        sum = sum + term;
    }
    return sum;
}

Signal Signal::constant(float value) {
    Signal s;
    s.kind_ = Kind::Constant;
    s.a_ = value;
    return s;
}

Signal Signal::ramp(double from, double to, std::int64_t samples) {
    Signal s;
    s.kind_ = Kind::Ramp;
    s.a_ = from;
    s.b_ = to;
    // A zero or negative length becomes 1, so at() never divides by zero and the ramp reaches `to`
    // after one sample.
    s.n_ = samples > 0 ? samples : 1;
    return s;
}

Signal Signal::sine(double frequency, double amplitude, double offset, double sampleRate) {
    Signal s;
    s.kind_ = Kind::Sine;
    s.a_ = frequency;
    s.b_ = amplitude;
    s.c_ = offset;
    // A non-positive rate falls back to 44100.
    s.rate_ = sampleRate > 0 ? sampleRate : 44100;
    return s;
}

Signal Signal::raw(const std::filesystem::path& file, bool loop) {
    const std::string path = pathText(file);
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open the sample file");
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() % 4 != 0)
        throw std::runtime_error(path + ": " + std::to_string(bytes.size()) +
                                 " bytes is not a whole number of 32-bit float samples");
    Signal s;
    s.kind_ = Kind::File;
    s.loop_ = loop;
    s.path_ = path;
    s.samples_.resize(bytes.size() / 4);
    for (std::size_t i = 0; i < s.samples_.size(); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + 4 * i);
        // Bytes are assembled little-endian whatever the host byte order, then the bits are copied
        // into the float unchanged.
        std::uint32_t bits = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                             std::uint32_t(p[3]) << 24;
        std::memcpy(&s.samples_[i], &bits, 4);
    }
    return s;
}

Signal Signal::samples(std::vector<float> samples, std::string what, bool loop) {
    Signal s;
    s.kind_ = Kind::File;
    s.loop_ = loop;
    s.samples_ = std::move(samples);
    s.what_ = std::move(what);
    return s;
}

float Signal::at(std::int64_t t) const {
    // Times before start_ read as the first sample.
    std::int64_t k = t - start_;
    if (k < 0) k = 0;
    switch (kind_) {
    case Kind::Constant: return static_cast<float>(a_);
    case Kind::Ramp:
        if (k >= n_) return static_cast<float>(b_);
        // From 0 to 1 over 4 samples, k = 2 gives 0.5, and k = 4 or later gives exactly 1.
        return static_cast<float>(a_ + (b_ - a_) * static_cast<double>(k) / static_cast<double>(n_));
    case Kind::Sine: {
        double turns = a_ * static_cast<double>(k) / rate_;
        return static_cast<float>(c_ + b_ * sinTurns(turns));
    }
    case Kind::File:
        if (samples_.empty()) return 0.0f;
        // A looping sequence wraps k by its length; a non-looping one reads 0 past its end.
        if (loop_) return samples_[static_cast<std::size_t>(k % static_cast<std::int64_t>(samples_.size()))];
        return k < static_cast<std::int64_t>(samples_.size()) ? samples_[static_cast<std::size_t>(k)] : 0.0f;
    }
    return 0.0f;
}

std::string Signal::describe() const {
    switch (kind_) {
    case Kind::Constant: return "const " + floatString(static_cast<float>(a_));
    case Kind::Ramp:
        return "ramp " + floatString(static_cast<float>(a_)) + " " + floatString(static_cast<float>(b_)) + " " +
               std::to_string(n_);
    case Kind::Sine:
        return "sine " + floatString(static_cast<float>(a_)) + " " + floatString(static_cast<float>(b_)) + " " +
               floatString(static_cast<float>(c_));
    case Kind::File:
        // Directly given samples are described by their given text, file samples by "raw" and the
        // quoted path.
        if (!what_.empty()) return what_ + (loop_ ? " loop" : "");
        return "raw " + quoteText(path_) + (loop_ ? " loop" : "");
    }
    return "?";
}

} // namespace qem::host
