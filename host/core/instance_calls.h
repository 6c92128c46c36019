// The machinery of a call into the module, shared by the files of the host
// core's Instance (instance.cpp, clock.cpp): the hooks around it, the DSP
// calls under way and this thread's call under way. Internal to the core.
#pragma once

#include "host/core/instance.h"

#include <utility>

namespace qem::host {

// The call into the module under way on this thread (callUnderWay).
extern thread_local UnderWay t_underWay;

// Every call into the module: the hooks around it, and the depth of the
// DSP calls under way (the panel hears of what they handed over once the
// outermost has returned).
template <class Body, class Done> inline HostWord Instance::run(Call& call, Body&& body, Done&& done) {
    hooks_.beforeCall(call);
    const bool nested = call.half == Half::Dsp && call.kind != Call::Kind::MakeModule && !call.describing;
    {
        // The DSP calls under way and this thread's call under way, while
        // this one is; given back however it ends, before done().
        struct UnderWayScope {
            int* depth;
            UnderWay outer;
            ~UnderWayScope() {
                if (depth != nullptr) --*depth;
                t_underWay = outer;
            }
        } scope{nested ? &dspDepth_ : nullptr, std::exchange(t_underWay, UnderWay{&call, this})};
        if (nested) ++dspDepth_;
        call.result = hooks_.invoke(call, CallBody(body));
    }
    done();
    hooks_.afterCall(call);
    if (nested && dspDepth_ == 0) afterDspCall();
    return call.result;
}

} // namespace qem::host
