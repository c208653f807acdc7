// Built-ins that act on events and musical time; the event layer does the work.
#include "engine/script/BuiltinSupport.h"
#include "engine/script/EventBuiltins.h"

namespace tarvo {
namespace {

// Parameter numbers handed to setEventPar by the fixed-purpose built-ins; set_event_par and
// set_event_par_arr take the number from the script instead.
enum { ParAllowGroup = 9, ParNote = 12, ParPan = 13, ParTune = 17, ParVelocity = 18, ParVolume = 19,
       // fade_in and fade_out set these parameters directly, while fade_out_after goes through
       // fadeOutAfter.
       ParFadeIn = 21, ParFadeOut = 22 };

// Runs `action` with the interface, or leaves the stack as a no-effect call would.
template <class F>
void withNames(VM* vm, int& top, int arguments, bool returnsValue, F&& action) {
    // Built before the interface check so that both the fallback path and `action` finish the call
    // through the same argument object.
    BuiltinArgs args(vm, top, arguments);
    ScriptInterface* names = args.names();
    // Example: event_status with no interface returns 0 without reading its event id, and note_off
    // returns no value.
    if (names == nullptr) {
        if (returnsValue)
            args.result(0);
        else
            args.none();
        // `action` must not run here, since it dereferences the interface.
        return;
    }
    // `action` must itself end with result or none; every body below does.
    action(args, *names);
}

}  // namespace

// Defines one built-in with the shared signature; `body` becomes the lambda body, so it sees the
// arguments as `a` and the interface as `names`. `arguments` is the count handed to BuiltinArgs
// and `returnsValue` picks the fallback used without an interface.
#define EVENT_BUILTIN(name, arguments, returnsValue, body)                                         \
    void name(VM* vm, int& top) {                                                                    \
        withNames(vm, top, arguments, returnsValue, [&](BuiltinArgs& a, ScriptInterface& names) body); \
    }

// The last argument of setEventPar carries the script's group or element argument for group_on,
// group_off and set_event_par_arr, 0 for get_event_par, and -1 elsewhere. allow_group and
// disallow_group skip the call when there is no current event, and get_event_ids passes 0 for a
// null or constant array.
EVENT_BUILTIN(builtinBarPosTicks, 0, true, { a.result(names.barPositionTicks()); })
EVENT_BUILTIN(builtinDistanceBarStart, 0, true, { a.result(names.distanceBarStart()); })
EVENT_BUILTIN(builtinEngineUptime, 0, true, { a.result(names.uptimeMilliseconds()); })
EVENT_BUILTIN(builtinKspTimer, 0, true, { a.result(names.kspTimer()); })
EVENT_BUILTIN(builtinSongPosition, 0, true, { a.result(names.songPositionTicks()); })
EVENT_BUILTIN(builtinResetKspTimer, 0, false, {
    names.resetKspTimer();
    a.none();
})
EVENT_BUILTIN(builtinSetBarStart, 1, false, {
    names.setBarStart(a.integer(0));
    a.none();
})
EVENT_BUILTIN(builtinAllowGroup, 1, false, {
    if (ScriptEvent* event = names.currentEvent())
        names.allowGroup(event, a.integer(0), true);
    a.none();
})
EVENT_BUILTIN(builtinDisallowGroup, 1, false, {
    if (ScriptEvent* event = names.currentEvent())
        names.allowGroup(event, a.integer(0), false);
    a.none();
})
EVENT_BUILTIN(builtinGroupOn, 2, false, {
    names.setEventPar(a.integer(0), ParAllowGroup, 1, false, a.integer(1));
    a.none();
})
EVENT_BUILTIN(builtinGroupOff, 2, false, {
    names.setEventPar(a.integer(0), ParAllowGroup, 0, false, a.integer(1));
    a.none();
})
EVENT_BUILTIN(builtinChangeNote, 2, false, {
    names.setEventPar(a.integer(0), ParNote, a.integer(1), false, -1);
    a.none();
})
EVENT_BUILTIN(builtinChangeVelocity, 2, false, {
    names.setEventPar(a.integer(0), ParVelocity, a.integer(1), false, -1);
    a.none();
})
EVENT_BUILTIN(builtinChangeTune, 3, false, {
    names.setEventPar(a.integer(0), ParTune, a.integer(1), a.integer(2) != 0, -1);
    a.none();
})
EVENT_BUILTIN(builtinChangePan, 3, false, {
    names.setEventPar(a.integer(0), ParPan, a.integer(1), a.integer(2) != 0, -1);
    a.none();
})
EVENT_BUILTIN(builtinChangeVolume, 3, false, {
    names.setEventPar(a.integer(0), ParVolume, a.integer(1), a.integer(2) != 0, -1);
    a.none();
})
EVENT_BUILTIN(builtinFadeIn, 2, false, {
    names.setEventPar(a.integer(0), ParFadeIn, a.integer(1), false, -1);
    a.none();
})
EVENT_BUILTIN(builtinFadeOut, 3, false, {
    names.setEventPar(a.integer(0), ParFadeOut, a.integer(1), a.integer(2) != 0, -1);
    a.none();
})
EVENT_BUILTIN(builtinFadeOutAfter, 3, false, {
    names.fadeOutAfter(a.integer(0), a.integer(1), a.integer(2));
    a.none();
})
EVENT_BUILTIN(builtinSetEventMark, 2, false, {
    names.setMarks(a.integer(0), a.integer(1), true);
    a.none();
})
EVENT_BUILTIN(builtinDeleteEventMark, 2, false, {
    names.setMarks(a.integer(0), a.integer(1), false);
    a.none();
})
EVENT_BUILTIN(builtinStopWait, 2, false, {
    names.stopWait(a.integer(0), a.integer(1) != 0);
    a.none();
})
EVENT_BUILTIN(builtinEventStatus, 1, true, { a.result(names.eventStatus(a.integer(0))); })
EVENT_BUILTIN(builtinGetEventIds, 1, true, {
    Variable* array = a.intArray(0);
    a.result(array != nullptr && !array->isConst ? names.getEventIds(array->ints, array->count) : 0);
})
EVENT_BUILTIN(builtinGetEventPar, 2, true, { a.result(names.getEventPar(a.integer(0), a.integer(1), 0)); })
EVENT_BUILTIN(builtinGetEventParArr, 3, true, {
    a.result(names.getEventPar(a.integer(0), a.integer(1), a.integer(2)));
})
EVENT_BUILTIN(builtinSetEventPar, 3, false, {
    names.setEventPar(a.integer(0), a.integer(1), a.integer(2), false, -1);
    a.none();
})
EVENT_BUILTIN(builtinSetEventParArr, 4, false, {
    names.setEventPar(a.integer(0), a.integer(1), a.integer(2), false, a.integer(3));
    a.none();
})
EVENT_BUILTIN(builtinIgnoreController, 0, false, {
    names.ignoreController();
    a.none();
})
EVENT_BUILTIN(builtinIgnoreEvent, 1, false, {
    names.ignoreEvent(a.integer(0));
    a.none();
})
EVENT_BUILTIN(builtinMakePerfview, 0, false, {
    names.keepReleasedWaiting = true;
    a.none();
})
EVENT_BUILTIN(builtinPlayNote, 4, true, {
    a.result(names.playNote(a.integer(0), a.integer(1), a.integer(2), a.integer(3)));
})
EVENT_BUILTIN(builtinNoteOff, 1, false, {
    names.noteOff(a.integer(0));
    a.none();
})
EVENT_BUILTIN(builtinPrintActiveEvents, 0, false, {
    names.printActiveEvents();
    a.none();
})
EVENT_BUILTIN(builtinSetController, 2, false, {
    names.setController(a.integer(0), a.integer(1));
    a.none();
})
EVENT_BUILTIN(builtinSetControllerHd, 4, false, {
    names.setControllerHd(a.integer(0), a.integer(1), a.integer(2), a.integer(3));
    a.none();
})
EVENT_BUILTIN(builtinSetRpn, 2, false, {
    names.setRpn(false, a.integer(0), a.integer(1));
    a.none();
})
EVENT_BUILTIN(builtinSetNrpn, 2, false, {
    names.setRpn(true, a.integer(0), a.integer(1));
    a.none();
})

#undef EVENT_BUILTIN

}  // namespace tarvo
