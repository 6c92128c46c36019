// The host core's clock: blocks and the audio buffers handed over in
// them, the event queue, and the processing function called for the
// stretches between events (Instance, instance.h).
#include "host/core/instance.h"

#include "host/core/instance_calls.h"

#include <algorithm>
#include <cstring>

namespace qem::host {
namespace {

constexpr std::size_t kMaxQueued = 1 << 20;
constexpr std::int32_t kMaxBlock = 1 << 20;

} // namespace

// ---------------------------------------------------------------------------
// Audio
// ---------------------------------------------------------------------------

std::int32_t Instance::blockLength() const { return std::clamp(blockSize_, 1, kMaxBlock); }

void Instance::beginBlock() {
    blockStart_ = clock_;
    blockBegun_ = true;
    const std::int32_t length = blockLength();
    for (Pin* p : dspPins_) {
        if (p->dataType != DataAudio || p->variable == nullptr) continue;
        if (p->audio.size() != 2 * static_cast<std::size_t>(length)) p->audio.assign(2 * static_cast<std::size_t>(length), 0.0f);
        p->audioBlock ^= 1; // blocks handed over in turn, as hosts' buffers are
        float* block = p->audio.data() + static_cast<std::size_t>(p->audioBlock) * length;
        if (p->feed && p->direction != DirOut) fillAudio(*p, clock_);
        else std::fill(block, block + length, 0.0f);
        std::memcpy(p->variable, &block, sizeof block);
    }
}

// A block grows while it runs when the host sets a larger block size: the
// audio inputs' buffers grow with it, keeping what they hold, so a stretch
// never reaches past them.
void Instance::fitAudio(std::int64_t end) {
    const auto need = static_cast<std::size_t>(end - blockStart_);
    for (Pin* p : dspPins_) {
        if (p->dataType != DataAudio || p->variable == nullptr || p->audio.size() / 2 >= need) continue;
        const std::size_t had = p->audio.size() / 2;
        std::vector<float> grown(2 * need, 0.0f);
        std::copy_n(p->audio.data() + p->audioBlock * had, had, grown.data() + p->audioBlock * need);
        p->audio = std::move(grown);
        fillAudio(*p, blockStart_ + static_cast<std::int64_t>(had));
        float* block = p->audio.data() + static_cast<std::size_t>(p->audioBlock) * need;
        std::memcpy(p->variable, &block, sizeof block);
    }
}

void Instance::fillAudio(Pin& p, std::int64_t from) {
    if (!p.feed || p.audio.empty()) return;
    const std::int32_t length = static_cast<std::int32_t>(p.audio.size() / 2);
    float* block = p.audio.data() + static_cast<std::size_t>(p.audioBlock) * length;
    for (std::int64_t i = std::max<std::int64_t>(from - blockStart_, 0); i < length; ++i)
        block[i] = p.feed(blockStart_ + i);
}

void Instance::ensureBlock() {
    if (blockBegun_ && clock_ < blockStart_ + blockLength()) return;
    if (blockBegun_) hooks_.blockEnds(); // a frame per block
    beginBlock();
}

void Instance::feed(Pin& pin, std::function<float(std::int64_t)> feed) {
    ensureBlock();
    pin.feed = std::move(feed);
    fillAudio(pin, clock_); // the block from now on; what came before stays
}

const float* Instance::audioNow(const Pin& pin) const {
    if (!blockBegun_ || pin.audio.empty()) return nullptr;
    return pin.audio.data() + static_cast<std::size_t>(pin.audioBlock) * (pin.audio.size() / 2);
}

// ---------------------------------------------------------------------------
// Time and events
// ---------------------------------------------------------------------------

void Instance::enqueue(DspEvent event) { enqueueEntry(Queued{event, 0, nullptr, Half::Dsp, nullptr}); }

void Instance::enqueueEntry(Queued&& q) {
    if (queue_.size() >= kMaxQueued) throw HostError("more than a million events queued");
    q.sequence = sequence_++;
    queue_.push_back(std::move(q));
    std::push_heap(queue_.begin(), queue_.end(), Queued::later);
}

void Instance::deliver(DspEvent event) {
    if (dsp_ == nullptr || !dspOpen_) return;
    asleep_ = false; // an event wakes a half that went idle
    DspHostRecord* record = dsp_;
    Call call{.kind = Call::Kind::Event, .event = &event, .entry = reinterpret_cast<const void*>(record->event),
              .target = record->object};
    run(call, [&] {
        record->event(record->object, &event); // the module may use it only during the call
        return HostWord{0};
    });
}

void Instance::deliverNow(const Queued& q) {
    if (q.pin != nullptr) take(*q.pin, *q.value, q.side);
    if (q.event.type >= 0) deliver(q.event);
}

void Instance::deliverDue() {
    int delivered = 0; // all due now lie at this sample (or were due before and come at once)
    while (!queue_.empty() && queue_.front().event.time <= clock_) {
        ensureBlock();
        if (++delivered > options_.maxEventsAtOneSample) throw Runaway(clock_, options_.maxEventsAtOneSample);
        std::pop_heap(queue_.begin(), queue_.end(), Queued::later);
        Queued q = std::move(queue_.back());
        queue_.pop_back();
        deliverNow(q);
    }
    afterDspCall();
}

void Instance::advanceTo(std::int64_t target) {
    if (target > 0x7FFFFFFF) throw HostError("the sample clock would pass 2^31 - 1");
    if (target < clock_) throw HostError("the clock does not run backwards");
    while (clock_ < target) {
        ensureBlock();
        deliverDue();
        std::int64_t end = std::min<std::int64_t>(target, blockStart_ + blockLength());
        if (!queue_.empty()) end = std::min(end, std::max(std::int64_t{queue_.front().event.time}, clock_ + 1));
        fitAudio(end);
        process(static_cast<std::int32_t>(clock_ - blockStart_), static_cast<std::int32_t>(end - clock_));
        clock_ = end;
    }
}

void Instance::process(std::int32_t offset, std::int32_t count) {
    if (dsp_ == nullptr || !dspOpen_ || !processing_ || count <= 0) return;
    if (asleep_ && options_.honourIdle) return;
    if (process_ == nullptr) return;
    const ProcessEntry entry = process_;
    void* object = dsp_->object;
    Call call{.kind = Call::Kind::Process, .offset = offset, .count = count,
              .entry = reinterpret_cast<const void*>(entry), .target = object};
    run(call, [&] {
        entry(object, offset, count);
        return HostWord{0};
    });
}

void Instance::afterDspCall() {
    if (dspDepth_ > 0 || notices_.empty() || draining_) return;
    // Notices handed over while these are heard join the end of the list.
    draining_ = true;
    struct Drained {
        Instance* instance;
        ~Drained() {
            instance->notices_.clear();
            instance->draining_ = false;
        }
    } drained{this};
    for (std::size_t i = 0; i < notices_.size(); ++i) {
        if (!panelStarted_ || panel_ == nullptr) break;
        hooks_.noticeDue(*this, notices_[i]);
    }
}

} // namespace qem::host
