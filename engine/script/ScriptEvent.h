#pragma once
// One note, release, controller or UI event as it passes through the scripts
// to the voices. A fixed pool of these lives in the event layer; slots are
// zeroed when taken. The voice engine keeps the list of voices playing an event.
//
// Threads: audio thread only.

#include <cstdint>

namespace tarvo {

class ScriptInterface;
class Voice;

struct ScriptEvent {
    // Callback types.
    enum Type {
        Init = 0,
        Note = 1,
        Release = 2,
        Controller = 3,
        Listener = 4,
        Rpn = 5,
        Nrpn = 6,
        Pgs = 7,
        Io = 8,
        Ui = 9,
        PolyAt = 10,
        UiControl = 11,
    };
    // Key binding values of `ref` for note events.
    static constexpr int RefUnbound = 128;
    static constexpr int RefHeldByPedal = 129;

    ScriptEvent* next;
    ScriptEvent* nextActive;
    ScriptEvent* nextWaiting;
    ScriptInterface* owner;
    int type;
    int id;
    int marks;
    int64_t timeStamp;  // the context's sample clock when the event arrived
    int waitSamples;
    float waitFraction;
    int resumePos;
    int scriptIndex;
    int sourceScript;
    int channel;
    int ref;
    int value;
    int releaseVelocity;
    bool ignored;
    bool isFree;
    bool isActive;
    bool released;
    bool noReleaseTrigger;
    bool releaseSeen;
    bool pendingFadeStops;
    bool noWait;
    int note;
    int altMapping;
    int key;
    float volume;
    float pan;
    float tune;
    float startPos;
    float fadeAfterDelay;
    float fadeAfterTime;
    float pendingFadeRate;
    float parFloat[8];
    int parInt[8];
    float glide;
    Voice* voices;
    uint8_t groupMask[32];
    int groupState;
    // Set while the event waits in a chain to be offered to the scripts:
    // stealing must not take it, or the chain's links would be zeroed.
    bool inChain;
    bool waiting;  // in the wait queue
    bool played;   // handed to the instrument as a note-on

    bool isRelease() const { return type == Release || released; }
    bool groupAllowed(int group) const {
        switch (groupState) {
        case 0: return true;
        case 2: return group >= 0 && group < 256 && ((groupMask[group >> 3] >> (group & 7)) & 1);
        default: return false;
        }
    }
};

}  // namespace tarvo
