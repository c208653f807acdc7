/*
 * Declares the script built-ins that need the event layer, the instrument or its controls, grouped
 * under the name of the source file that defines each group. Every entry has the same signature,
 * taking the VM and a reference to the stack top, so all of them share one function type. The
 * event, file and instrument groups read their arguments and write their results through
 * BuiltinArgs. The event group gives 0 or no value when the script has no interface.
 */
#pragma once
// Built-ins that need the event layer, the instrument or the controls.
// Each follows the calling convention of BuiltinImplementation (ScriptTables.h).

namespace tarvo {

// Only pointers to VM appear here, so a forward declaration is enough and includers need not pull
// in the VM's definition.
class VM;

// EventBuiltins.cpp
void builtinBarPosTicks(VM* vm, int& top);
// The time queries from here through builtinSongPosition take no arguments and forward one value
// from the interface.
void builtinDistanceBarStart(VM* vm, int& top);
void builtinEngineUptime(VM* vm, int& top);
void builtinKspTimer(VM* vm, int& top);
void builtinSongPosition(VM* vm, int& top);
// reset_ksp_timer and set_bar_start change interface state and return no value.
void builtinResetKspTimer(VM* vm, int& top);
void builtinSetBarStart(VM* vm, int& top);
// allow_group and disallow_group act only on the current event and do nothing when there is none.
void builtinAllowGroup(VM* vm, int& top);
void builtinDisallowGroup(VM* vm, int& top);
// group_on and group_off take an event and a group number and set the allow-group parameter to 1
// or 0.
void builtinGroupOn(VM* vm, int& top);
void builtinGroupOff(VM* vm, int& top);
void builtinChangeNote(VM* vm, int& top);
void builtinChangeVelocity(VM* vm, int& top);
// The tune, pan and volume changes take a third argument whose non-zero value sets the flag passed
// to setEventPar.
void builtinChangeTune(VM* vm, int& top);
void builtinChangePan(VM* vm, int& top);
void builtinChangeVolume(VM* vm, int& top);
void builtinFadeIn(VM* vm, int& top);
void builtinFadeOut(VM* vm, int& top);
void builtinFadeOutAfter(VM* vm, int& top);
void builtinSetEventMark(VM* vm, int& top);
void builtinDeleteEventMark(VM* vm, int& top);
void builtinStopWait(VM* vm, int& top);
// event_status takes an event id; get_event_ids returns 0 for a missing or constant array.
void builtinEventStatus(VM* vm, int& top);
void builtinGetEventIds(VM* vm, int& top);
void builtinGetEventPar(VM* vm, int& top);
// The "Arr" forms add an element number as a further argument; the plain forms read element 0 or
// pass -1.
void builtinGetEventParArr(VM* vm, int& top);
void builtinSetEventPar(VM* vm, int& top);
void builtinSetEventParArr(VM* vm, int& top);
void builtinIgnoreController(VM* vm, int& top);
void builtinIgnoreEvent(VM* vm, int& top);
// make_perfview only sets keepReleasedWaiting on the interface.
void builtinMakePerfview(VM* vm, int& top);
// play_note is the only one of these event built-ins that takes four arguments and returns a
// value.
void builtinPlayNote(VM* vm, int& top);
void builtinNoteOff(VM* vm, int& top);
void builtinPrintActiveEvents(VM* vm, int& top);
void builtinSetController(VM* vm, int& top);
void builtinSetControllerHd(VM* vm, int& top);
void builtinSetRpn(VM* vm, int& top);
// set_rpn and set_nrpn both call setRpn and differ only in its first flag, false for RPN.
void builtinSetNrpn(VM* vm, int& top);

// ControlBuiltins.cpp
void builtinUiButton(VM* vm, int& top);
void builtinUiSwitch(VM* vm, int& top);
void builtinUiKnob(VM* vm, int& top);
void builtinUiSlider(VM* vm, int& top);
void builtinUiValueEdit(VM* vm, int& top);
void builtinUiDisplay(VM* vm, int& top);
void builtinUiTable(VM* vm, int& top);
void builtinUiDecibels(VM* vm, int& top);
void builtinUiExp(VM* vm, int& top);
void builtinUiSquared(VM* vm, int& top);
void builtinUiLabel(VM* vm, int& top);
void builtinUiTextEdit(VM* vm, int& top);
void builtinUiMenu(VM* vm, int& top);
void builtinUiLevelMeter(VM* vm, int& top);
void builtinUiWaveform(VM* vm, int& top);
void builtinPropWaveform(VM* vm, int& top);
void builtinSetControlPar(VM* vm, int& top);
void builtinSetControlParStr(VM* vm, int& top);
void builtinGetControlPar(VM* vm, int& top);
void builtinGetUiId(VM* vm, int& top);
void builtinSetText(VM* vm, int& top);
void builtinSetControlHelp(VM* vm, int& top);
void builtinAddTextLine(VM* vm, int& top);
void builtinAddMenuItem(VM* vm, int& top);
void builtinAddStep(VM* vm, int& top);
void builtinSetKnobDefault(VM* vm, int& top);
void builtinSetKnobUnit(VM* vm, int& top);
void builtinHidePart(VM* vm, int& top);
void builtinReadPersistentVar(VM* vm, int& top);
void builtinPgsSetKeyVal(VM* vm, int& top);
void builtinPgsGetKeyVal(VM* vm, int& top);
void builtinPgsKeyExists(VM* vm, int& top);
void builtinPgsSetStrKeyVal(VM* vm, int& top);
void builtinPgsGetStrKeyVal(VM* vm, int& top);

// FileBuiltins.cpp
void builtinLoadMidiFile(VM* vm, int& top);
// The phrase queries work on the MIDI file chosen by builtinLoadMidiFile and give -1 or 0 while
// none is chosen.
void builtinMfGetNumTracks(VM* vm, int& top);
void builtinMfGetNumEvents(VM* vm, int& top);
void builtinMfGetFirst(VM* vm, int& top);
void builtinMfGetLast(VM* vm, int& top);
void builtinMfGetNext(VM* vm, int& top);
void builtinMfGetPrev(VM* vm, int& top);
void builtinMfGetNextAt(VM* vm, int& top);
void builtinMfGetPrevAt(VM* vm, int& top);
void builtinMfGetEvent(VM* vm, int& top);
void builtinMfGetPos(VM* vm, int& top);
void builtinMfGetCommand(VM* vm, int& top);
void builtinMfGetChannel(VM* vm, int& top);
void builtinMfGetByteOne(VM* vm, int& top);
void builtinMfGetByteTwo(VM* vm, int& top);
void builtinMfGetTrackIdx(VM* vm, int& top);
void builtinMfGetIndex(VM* vm, int& top);
void builtinMfGetLength(VM* vm, int& top);
void builtinMfGetBarTicks(VM* vm, int& top);
// mf_get_name looks the file up by list position and does not need a current file.
void builtinMfGetName(VM* vm, int& top);
// load_array and save_array copy between a script integer array and a data file.
void builtinLoadArray(VM* vm, int& top);
void builtinSaveArray(VM* vm, int& top);

// InstrumentBuiltins.cpp
void builtinFindGroup(VM* vm, int& top);
// find_mapping gives a 1-based position, unlike find_group.
void builtinFindMapping(VM* vm, int& top);
void builtinGroupName(VM* vm, int& top);
void builtinGetNumZones(VM* vm, int& top);
void builtinSetModuleParam(VM* vm, int& top);
// set_engine_par reorders its arguments into the same path as set_module_param, with slot 0.
void builtinSetEnginePar(VM* vm, int& top);
void builtinGetModuleParam(VM* vm, int& top);
void builtinAttachMeter(VM* vm, int& top);
void builtinAttachZone(VM* vm, int& top);
void builtinAttachWaveform(VM* vm, int& top);
void builtinAttachLevelMeter(VM* vm, int& top);
void builtinSetWaveform(VM* vm, int& top);
void builtinSetModDest(VM* vm, int& top);
// The four keyboard built-ins accept keys 0 to 127 only.
void builtinSetKeyColor(VM* vm, int& top);
void builtinSetKeyDisplay(VM* vm, int& top);
void builtinSetKeyName(VM* vm, int& top);
void builtinSetKeySelected(VM* vm, int& top);
void builtinOutputChannelName(VM* vm, int& top);

// ZoneBuiltins.cpp
void builtinFindZone(VM* vm, int& top);
void builtinNumSlicesZone(VM* vm, int& top);
void builtinGetSliceLength(VM* vm, int& top);
void builtinZoneSliceStart(VM* vm, int& top);
void builtinZoneSliceLength(VM* vm, int& top);
void builtinGetSampleLength(VM* vm, int& top);
void builtinPurgeGroup(VM* vm, int& top);
void builtinGetPurgeState(VM* vm, int& top);

// ChordBuiltins.cpp
void builtinIdentifyChord(VM* vm, int& top);
void builtinIdentifyChordAndBass(VM* vm, int& top);
void builtinIdentifyInterval(VM* vm, int& top);

}  // namespace tarvo
