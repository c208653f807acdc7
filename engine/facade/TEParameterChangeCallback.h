#pragma once
// Carries changes the engine makes itself to a script control of the
// host-parameter script (a script setting its own control, a MIDI controller
// assigned inside the engine) out to the facade's listener.
//
// Threads: parameterChanged runs on whichever thread made the change (often
// the audio thread): it only looks the parameter up in a map built before
// audio and calls the listener.

#include "engine/voice/Instrument.h"

namespace tarvo {

class TEPub;

class TEParameterChangeCallback : public ParameterChangeCallback {
public:
    explicit TEParameterChangeCallback(TEPub& facade) : facade_(facade) {}
    void setHostParameterScript(Module* script) { script_ = script; }
    Module* hostParameterScript() const { return script_; }
    void parameterChanged(Module* module, int index) override;

private:
    TEPub& facade_;
    Module* script_ = nullptr;
};

}  // namespace tarvo
