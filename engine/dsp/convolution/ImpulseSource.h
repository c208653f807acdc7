#pragma once
// Where a convolution gets its impulse responses: an interface the engine
// layer that owns the content implements, registered for the module tree it
// serves (keyed by the tree's root module, the sample pool), so this folder
// needs nothing from the voice engine or the facade.
//
// Threads: attach and detach on the message thread; find and readImpulse on
// the thread that prepares impulses (never the audio thread). The registry
// takes a mutex.

#include <string>
#include <vector>

namespace tarvo {

class Module;

struct ImpulseData {
    std::vector<float> samples;  // interleaved
    int channels = 0;
    int frames = 0;
    double sampleRate = 0.0;
};

class IImpulseSource {
public:
    // The whole sample `name`, decoded; false with a message when it cannot be read.
    virtual bool readImpulse(char const* name, ImpulseData& out, std::string& error) = 0;
    // Names the content the impulses come from: equal for sources that read
    // the same content, so engines may share what they make of an impulse;
    // empty when the content cannot be named (nothing is then shared).
    virtual std::string sharingKey() const { return {}; }

protected:
    ~IImpulseSource() = default;
};

void attachImpulseSource(Module const* root, IImpulseSource* source);
void detachImpulseSource(Module const* root);
// The source serving the tree whose root is `root`, or null.
IImpulseSource* findImpulseSource(Module const* root);

// Band-limited resampling of every channel with a windowed sinc (32 zero
// crossings each side at the lower of the two rates, Blackman window).
void resampleImpulse(ImpulseData& impulse, double targetRate);

}  // namespace tarvo
