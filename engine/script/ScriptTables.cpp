/*
 * Holds the constant tables behind script name resolution and the lookups that search them.
 * Function and constant rows are kept in strictly ascending byte order, checked at compile time by
 * sortedByName, so findByName can binary-search them with std::lower_bound. The engine-variable
 * table instead follows the ExternVariable enum and is scanned linearly. Each lookup first strips
 * at most one sigil character, then searches. createExternVars turns the engine-variable table
 * into a Variable array, so the enum value, the table row and the array slot share one index.
 */
#include "engine/script/ScriptTables.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/script/EventBuiltins.h"
#include "engine/script/ScriptBuiltins.h"
#include "engine/script/Variable.h"

namespace tarvo {
namespace {

// Counts the characters after the result character, so "-vsi" gives 3 and "i" or "-" give 0. The
// signature must hold at least the result character. Being constexpr, it runs at compile time for
// every table row.
constexpr int8_t argumentCount(char const* signature) {
    int8_t n = 0;
    while (signature[n + 1] != 0)
        ++n;
    return n;
}

// Builds an ordinary row with takesLine false. inlineOpcode defaults to Opcode::Not, so only the
// rows that pass one (abs, dec, inc, sh_left, sh_right) report hasInlineOpcode.
constexpr ScriptFunction row(char const* name, char const* signature, BuiltinImplementation implementation,
                             Opcode inlineOpcode = Opcode::Not) {
    return ScriptFunction{name, signature, implementation, inlineOpcode, argumentCount(signature), false};
}

// "message" and "print" also receive the line of their statement.
constexpr ScriptFunction lineRow(char const* name, char const* signature, BuiltinImplementation implementation) {
    // Differs from row only in takesLine, which makes stackArguments one larger than arguments:
    // "-s" gives arguments 1 and stackArguments 2. Such rows never carry an inline opcode.
    return ScriptFunction{name, signature, implementation, Opcode::Not, argumentCount(signature), true};
}

// Compares like strcmp, but as unsigned bytes and usable at compile time; it returns negative,
// zero or positive. Upper-case letters and '_' sort before lower-case letters. That is why the
// upper-case function names head the table and why "get_event_par_arr" precedes "get_event_param".
constexpr int compareNames(char const* a, char const* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return int(static_cast<unsigned char>(*a)) - int(static_cast<unsigned char>(*b));
}

// Requires each name to be strictly greater than the one before, so a duplicate name fails just as
// a misplaced one does. A table of one entry always passes.
template <class Entry, size_t N>
constexpr bool sortedByName(Entry const (&table)[N]) {
    for (size_t i = 1; i < N; ++i)
        if (compareNames(table[i - 1].name, table[i].name) >= 0)
            return false;
    return true;
}

// Names shared by several rows point at one implementation ("print" is
// "message"). "ui_decibels", "ui_exp" and "ui_squared" are accepted as
// spellings of their "prop_" forms, so either way of declaring works.
constexpr ScriptFunction FUNCTIONS[] = {
    row("BAR_POS_PPQ", "i", builtinBarPosTicks),
    row("BAR_POS_USEC", "i", builtinDistanceBarStart),  // = DISTANCE_BAR_START
    row("DISTANCE_BAR_START", "i", builtinDistanceBarStart),
    row("ENGINE_UPTIME", "i", builtinEngineUptime),
    row("KSP_TIMER", "i", builtinKspTimer),
    row("NI_SONG_POSITION", "i", builtinSongPosition),
    row("RESET_CONDITION", "-i", builtinNoEffect),
    row("SET_CONDITION", "-i", builtinNoEffect),
    row("SONG_POS_PPQ", "i", builtinSongPosition),  // = NI_SONG_POSITION
    row("TIME_MSEC", "i", builtinEngineUptime),  // = ENGINE_UPTIME
    row("abs", "ii", builtinAbs, Opcode::Abs),
    row("add_menu_item", "-vsi", builtinAddMenuItem),
    row("add_step", "-vs", builtinAddStep),
    row("add_text_line", "-vs", builtinAddTextLine),
    row("allow_group", "-i", builtinAllowGroup),
    row("array_copy", "-aa", builtinArrayCopy),
    row("array_equal", "iaa", builtinArrayEqual),
    row("array_find", "iai", builtinSearch),  // = search
    row("array_length", "iv", builtinNumElements),  // = num_elements
    row("array_sort", "-vi", builtinSort),  // = sort
    row("attach_level_meter", "-viiii", builtinAttachLevelMeter),
    row("attach_meter", "-vii", builtinAttachMeter),
    row("attach_waveform", "-vi", builtinAttachWaveform),
    row("attach_zone", "-vii", builtinAttachZone),
    row("by_marks", "ii", builtinByMarks),
    row("change_listener_par", "-ii", builtinNoEffect),
    row("change_note", "-ii", builtinChangeNote),
    row("change_pan", "-iii", builtinChangePan),
    row("change_tune", "-iii", builtinChangeTune),
    row("change_velo", "-ii", builtinChangeVelocity),
    row("change_vol", "-iii", builtinChangeVolume),
    row("dec", "-v", builtinDec, Opcode::Dec),
    row("delay", "-i", builtinWait),  // = wait
    row("delay_ppq", "-i", builtinWaitTicks),  // = wait_ticks
    row("delete_event_mark", "-ii", builtinDeleteEventMark),
    row("disallow_group", "-i", builtinDisallowGroup),
    row("dont_use_machine_mode", "-i", builtinNoEffect),
    row("end_delay", "-ii", builtinStopWait),  // = stop_wait
    row("event_status", "ii", builtinEventStatus),
    row("fade_in", "-ii", builtinFadeIn),
    row("fade_out", "-iii", builtinFadeOut),
    row("fade_out_after", "-iii", builtinFadeOutAfter),
    row("find_group", "is", builtinFindGroup),
    row("find_mapping", "is", builtinFindMapping),
    row("find_zone", "is", builtinFindZone),
    row("get_control_arr", "iiii", builtinNoEffect),
    row("get_control_par", "iii", builtinGetControlPar),
    row("get_control_par_str", "sii", builtinNoEffect),
    row("get_engine_par", "iiiii", builtinNoEffect),
    row("get_engine_par_disp", "iiiii", builtinNoEffect),
    row("get_event_ids", "iv", builtinGetEventIds),
    row("get_event_par", "iii", builtinGetEventPar),
    row("get_event_par_arr", "iiii", builtinGetEventParArr),
    row("get_event_param", "iii", builtinGetEventPar),  // = get_event_par
    row("get_menu_item_str", "iii", builtinNoEffect),
    row("get_menu_item_value", "iii", builtinNoEffect),
    row("get_menu_item_visibility", "iii", builtinNoEffect),
    row("get_module_param", "iiiiiv", builtinGetModuleParam),
    row("get_num_zones", "ii", builtinGetNumZones),
    row("get_prop_param", "iii", builtinGetControlPar),  // = get_control_par
    row("get_purge_state", "ii", builtinGetPurgeState),
    row("get_sample_length", "ii", builtinGetSampleLength),
    row("get_slice_length", "iii", builtinGetSliceLength),
    row("get_ui_id", "iv", builtinGetUiId),
    row("group_name", "si", builtinGroupName),
    row("group_off", "-ii", builtinGroupOff),
    row("group_on", "-ii", builtinGroupOn),
    row("hide_part", "-vi", builtinHidePart),
    row("identify_chord", "ivv", builtinIdentifyChord),
    row("identify_chord_and_bass", "ivvv", builtinIdentifyChordAndBass),
    row("identify_interval", "ivv", builtinIdentifyInterval),
    row("ignore_controller", "-", builtinIgnoreController),
    row("ignore_event", "-i", builtinIgnoreEvent),
    row("in_range", "iiii", builtinInRange),
    row("inc", "-v", builtinInc, Opcode::Inc),
    row("load_array", "-vi", builtinLoadArray),
    row("load_midi_file", "ii", builtinLoadMidiFile),
    row("lsb", "ii", builtinLsb),
    row("make_perfview", "-", builtinMakePerfview),
    row("make_persistent", "-v", builtinNoEffect),
    lineRow("message", "-s", builtinMessage),
    row("mf_get_bar_ticks", "i", builtinMfGetBarTicks),
    row("mf_get_byte_one", "i", builtinMfGetByteOne),
    row("mf_get_byte_two", "i", builtinMfGetByteTwo),
    row("mf_get_channel", "i", builtinMfGetChannel),
    row("mf_get_command", "i", builtinMfGetCommand),
    row("mf_get_event", "iii", builtinMfGetEvent),
    row("mf_get_first", "ii", builtinMfGetFirst),
    row("mf_get_index", "i", builtinMfGetIndex),
    row("mf_get_last", "ii", builtinMfGetLast),
    row("mf_get_length", "i", builtinMfGetLength),
    row("mf_get_name", "si", builtinMfGetName),
    row("mf_get_next", "ii", builtinMfGetNext),
    row("mf_get_next_at", "iii", builtinMfGetNextAt),
    row("mf_get_num_events", "ii", builtinMfGetNumEvents),
    row("mf_get_num_tracks", "i", builtinMfGetNumTracks),
    row("mf_get_pos", "i", builtinMfGetPos),
    row("mf_get_prev", "ii", builtinMfGetPrev),
    row("mf_get_prev_at", "iii", builtinMfGetPrevAt),
    row("mf_get_track_idx", "i", builtinMfGetTrackIdx),
    row("move_control", "-vii", builtinNoEffect),
    row("move_control_px", "-vii", builtinNoEffect),
    row("ms_to_ticks", "ii", builtinMicrosecondsToTicks),
    row("msb", "ii", builtinMsb),
    row("new_note", "iiiii", builtinPlayNote),  // = play_note
    row("note_off", "-i", builtinNoteOff),
    row("num_elements", "iv", builtinNumElements),
    row("num_slices_zone", "ii", builtinNumSlicesZone),
    row("output_channel_name", "si", builtinOutputChannelName),
    row("pgs_create_key", "-vi", builtinNoEffect),
    row("pgs_create_str_key", "-v", builtinNoEffect),
    row("pgs_get_key_val", "ivi", builtinPgsGetKeyVal),
    row("pgs_get_str_key_val", "sv", builtinPgsGetStrKeyVal),
    row("pgs_key_exists", "iv", builtinPgsKeyExists),
    row("pgs_set_key_val", "-vii", builtinPgsSetKeyVal),
    row("pgs_set_str_key_val", "-vs", builtinPgsSetStrKeyVal),
    row("pgs_str_key_exists", "iv", builtinPgsKeyExists),  // = pgs_key_exists
    row("play_note", "iiiii", builtinPlayNote),
    row("ppq_to_usec", "ii", builtinTicksToMicroseconds),  // = ticks_to_ms
    lineRow("print", "-s", builtinMessage),  // = message
    row("print_active_events", "-", builtinPrintActiveEvents),
    row("prop_array", "-viii", builtinUiTable),  // = ui_table
    row("prop_boolean", "-v", builtinUiSwitch),  // = ui_switch
    row("prop_decibels", "-vii", builtinUiDecibels),
    row("prop_exp", "-viii", builtinUiExp),
    row("prop_linear", "-viii", builtinUiKnob),  // = ui_knob
    row("prop_meter", "-v", builtinUiLevelMeter),  // = ui_level_meter
    row("prop_squared", "-viiii", builtinUiSquared),
    row("prop_stepped", "-v", builtinUiMenu),  // = ui_menu
    row("prop_text", "-v", builtinUiTextEdit),  // = ui_text_edit
    row("prop_waveform", "-vi", builtinPropWaveform),
    row("purge_group", "-ii", builtinPurgeGroup),
    row("random", "iii", builtinRandom),
    row("read_persistent_var", "-v", builtinReadPersistentVar),
    row("release_note", "-i", builtinNoteOff),  // = note_off
    row("reset_ksp_timer", "-", builtinResetKspTimer),
    row("save_array", "-vi", builtinSaveArray),
    row("search", "iai", builtinSearch),
    row("set_bar_start", "-i", builtinSetBarStart),
    row("set_control_arr", "-iiii", builtinNoEffect),
    row("set_control_help", "-vs", builtinSetControlHelp),
    row("set_control_par", "-iii", builtinSetControlPar),
    row("set_control_par_str", "-iis", builtinSetControlParStr),
    row("set_controller", "-ii", builtinSetController),
    row("set_controller_hd", "-iiii", builtinSetControllerHd),
    row("set_engine_par", "-iiiii", builtinSetEnginePar),
    row("set_event_mark", "-ii", builtinSetEventMark),
    row("set_event_par", "-iii", builtinSetEventPar),
    row("set_event_par_arr", "-iiii", builtinSetEventParArr),
    row("set_event_param", "-iii", builtinSetEventPar),  // = set_event_par
    row("set_fade_in", "-ii", builtinFadeIn),  // = fade_in
    row("set_fade_out", "-iii", builtinFadeOut),  // = fade_out
    row("set_key", "-ii", builtinChangeNote),  // = change_note
    row("set_key_color", "-ii", builtinSetKeyColor),
    row("set_key_display", "-iii", builtinSetKeyDisplay),
    row("set_key_name", "-is", builtinSetKeyName),
    row("set_key_selected", "-ii", builtinSetKeySelected),
    row("set_knob_defval", "-vi", builtinSetKnobDefault),
    row("set_knob_label", "-vs", builtinNoEffect),
    row("set_knob_unit", "-vi", builtinSetKnobUnit),
    row("set_listener", "-ii", builtinNoEffect),
    row("set_menu_item_str", "-vis", builtinNoEffect),
    row("set_menu_item_value", "-vii", builtinNoEffect),
    row("set_menu_item_visibility", "-vii", builtinNoEffect),
    row("set_mod_dest", "-iiiii", builtinSetModDest),
    row("set_module_param", "-iiiii", builtinSetModuleParam),
    row("set_nrpn", "-ii", builtinSetNrpn),
    row("set_pan", "-iii", builtinChangePan),  // = change_pan
    row("set_prop_param", "-iii", builtinSetControlPar),  // = set_control_par
    row("set_rpn", "-ii", builtinSetRpn),
    row("set_script_title", "-s", builtinNoEffect),
    row("set_skin_offset", "-i", builtinNoEffect),
    row("set_table_steps_shown", "-vi", builtinNoEffect),
    row("set_text", "-vs", builtinSetText),
    row("set_tune", "-iii", builtinChangeTune),  // = change_tune
    row("set_ui_height", "-i", builtinNoEffect),
    row("set_ui_height_px", "-i", builtinNoEffect),
    row("set_vel", "-ii", builtinChangeVelocity),  // = change_velo
    row("set_vol", "-iii", builtinChangeVolume),  // = change_vol
    row("set_waveform", "-viii", builtinSetWaveform),
    row("sh_left", "iii", builtinShiftLeft, Opcode::Shl),
    row("sh_right", "iii", builtinShiftRight, Opcode::Shr),
    row("sort", "-vi", builtinSort),
    row("still_playing", "ii", builtinEventStatus),  // = event_status
    row("stop_wait", "-ii", builtinStopWait),
    row("tag_event", "-ii", builtinSetEventMark),  // = set_event_mark
    row("tagged_events", "ii", builtinByMarks),  // = by_marks
    row("ticks_to_ms", "ii", builtinTicksToMicroseconds),
    row("ui_button", "-v", builtinUiButton),
    row("ui_decibels", "-vii", builtinUiDecibels),  // = prop_decibels
    row("ui_display", "-viii", builtinUiDisplay),
    row("ui_exp", "-viii", builtinUiExp),  // = prop_exp
    row("ui_file_selector", "-v", builtinUiButton),  // = ui_button
    row("ui_knob", "-viii", builtinUiKnob),
    row("ui_label", "-vii", builtinUiLabel),
    row("ui_level_meter", "-v", builtinUiLevelMeter),
    row("ui_menu", "-v", builtinUiMenu),
    row("ui_slider", "-vii", builtinUiSlider),
    row("ui_squared", "-viiii", builtinUiSquared),  // = prop_squared
    row("ui_switch", "-v", builtinUiSwitch),
    row("ui_table", "-viii", builtinUiTable),
    row("ui_text_edit", "-v", builtinUiTextEdit),
    row("ui_value_edit", "-viii", builtinUiValueEdit),
    row("ui_waveform", "-vii", builtinUiWaveform),
    row("untag_event", "-ii", builtinDeleteEventMark),  // = delete_event_mark
    row("usec_to_ppq", "ii", builtinMicrosecondsToTicks),  // = ms_to_ticks
    row("voices_playing", "ii", builtinEventStatus),  // = event_status
    row("wait", "-i", builtinWait),
    row("wait_ticks", "-i", builtinWaitTicks),
    row("will_never_terminate", "-i", builtinNoEffect),
    row("zone_slice_length", "iii", builtinZoneSliceLength),
    row("zone_slice_start", "iii", builtinZoneSliceStart),
};
// findByName compares with std::string_view, whose char comparison also follows unsigned byte
// order, so this check guarantees the order the binary search assumes. A row inserted in the wrong
// place stops compilation instead of making lookups silently miss.
static_assert(sortedByName(FUNCTIONS), "functions must be sorted by name in byte order");

// Many names share a value, such as the EVENT_PARAM_ and EVENT_PAR_ spellings or the overlapping
// TAG_ and MARK_ bit series; only names must be unique. The first entry must keep value 0, because
// lookupScriptConstant returns it for every name in a zero family.
constexpr ScriptConstant CONSTANTS[] = {
    {"ALL_EVENTS", 0},
    {"ALL_GROUPS", -1},
    {"CC_AFTERTOUCH", 129},
    {"CC_FIRST_CV", 133},
    {"CC_PITCHBEND", 128},
    {"CONTROL_PAR_ALLOW_AUTOMATION", 0},
    {"CONTROL_PAR_AUTOMATION_NAME", 1},
    {"CONTROL_PAR_BAR_COLOR", 0},
    {"CONTROL_PAR_BASEPATH", 0},
    {"CONTROL_PAR_BG_COLOR", 0},
    {"CONTROL_PAR_COLUMN_WIDTH", 0},
    {"CONTROL_PAR_DEFAULT_VALUE", 3},
    {"CONTROL_PAR_DND_BEHAVIOUR", 0},
    {"CONTROL_PAR_FILEPATH", 0},
    {"CONTROL_PAR_FILE_TYPE", 0},
    {"CONTROL_PAR_FONT_TYPE", 0},
    {"CONTROL_PAR_GRID_HEIGHT", 4},
    {"CONTROL_PAR_GRID_WIDTH", 5},
    {"CONTROL_PAR_GRID_X", 6},
    {"CONTROL_PAR_GRID_Y", 7},
    {"CONTROL_PAR_HEIGHT", 9},
    {"CONTROL_PAR_HELP", 10},
    {"CONTROL_PAR_HIDE", 11},
    {"CONTROL_PAR_KEY_ALT", 0},
    {"CONTROL_PAR_KEY_CONTROL", 0},
    {"CONTROL_PAR_KEY_SHIFT", 0},
    {"CONTROL_PAR_LABEL", 0},
    {"CONTROL_PAR_MAX_VALUE", 12},
    {"CONTROL_PAR_MIN_VALUE", 14},
    {"CONTROL_PAR_MOUSE_BEHAVIOUR", 15},
    {"CONTROL_PAR_NONE", 0},
    {"CONTROL_PAR_NUM_ITEMS", 0},
    {"CONTROL_PAR_OFF_COLOR", 0},
    {"CONTROL_PAR_ON_COLOR", 0},
    {"CONTROL_PAR_OVERLOAD_COLOR", 0},
    {"CONTROL_PAR_PEAK_COLOR", 0},
    {"CONTROL_PAR_PICTURE", 0},
    {"CONTROL_PAR_PICTURE_STATE", 0},
    {"CONTROL_PAR_POS_X", 16},
    {"CONTROL_PAR_POS_Y", 17},
    {"CONTROL_PAR_SELECTED_ITEM_IDX", 0},
    {"CONTROL_PAR_SHOW_ARROWS", 0},
    {"CONTROL_PAR_TEXT", 19},
    {"CONTROL_PAR_TEXTLINE", 0},
    {"CONTROL_PAR_TEXTPOS_Y", 0},
    {"CONTROL_PAR_TEXT_ALIGNMENT", 0},
    {"CONTROL_PAR_UNIT", 21},
    {"CONTROL_PAR_VALUE", 22},
    {"CONTROL_PAR_VERTICAL", 23},
    {"CONTROL_PAR_WIDTH", 24},
    {"CONTROL_PAR_ZERO_LINE_COLOR", 0},
    {"EVENT_PARAM_0", 1},
    {"EVENT_PARAM_1", 2},
    {"EVENT_PARAM_2", 3},
    {"EVENT_PARAM_3", 4},
    {"EVENT_PARAM_4", 5},
    {"EVENT_PARAM_5", 6},
    {"EVENT_PARAM_6", 7},
    {"EVENT_PARAM_7", 8},
    {"EVENT_PARAM_ALT_MAPPING", 10},
    {"EVENT_PARAM_KEY", 12},
    {"EVENT_PARAM_PAN", 13},
    {"EVENT_PARAM_START_POS", 15},
    {"EVENT_PARAM_TUNE", 17},
    {"EVENT_PARAM_VEL", 18},
    {"EVENT_PARAM_VOL", 19},
    {"EVENT_PAR_0", 1},
    {"EVENT_PAR_1", 2},
    {"EVENT_PAR_2", 3},
    {"EVENT_PAR_3", 4},
    {"EVENT_PAR_4", 5},
    {"EVENT_PAR_5", 6},
    {"EVENT_PAR_6", 7},
    {"EVENT_PAR_7", 8},
    {"EVENT_PAR_ALLOW_GROUP", 9},
    {"EVENT_PAR_ALT_MAPPING", 10},
    {"EVENT_PAR_CHAN", 11},
    {"EVENT_PAR_MIDI_CHANNEL", 11},
    {"EVENT_PAR_NOTE", 12},
    {"EVENT_PAR_PAN", 13},
    {"EVENT_PAR_PLAY_POS", 14},
    {"EVENT_PAR_SOURCE", 16},
    {"EVENT_PAR_START_POS", 15},
    {"EVENT_PAR_TUNE", 17},
    {"EVENT_PAR_VELOCITY", 18},
    {"EVENT_PAR_VOLUME", 19},
    {"EVENT_PAR_ZONE_ID", 20},
    {"EVENT_STATUS_INACTIVE", 0},
    {"EVENT_STATUS_NOTE_QUEUE", 1},
    {"FIRST_GROUP_MOD_SOURCE", 18},
    {"GET_FOLDER_FACTORY_DIR", 0},
    {"GET_FOLDER_INSTALL_DIR", 0},
    {"GET_FOLDER_LIBRARY_DIR", 0},
    {"GET_FOLDER_PATCH_DIR", 0},
    {"HIDE_PART_BG", 8},
    {"HIDE_PART_MOD_LIGHT", 4},
    {"HIDE_PART_NOTHING", 0},
    {"HIDE_PART_TITLE", 2},
    {"HIDE_PART_VALUE", 1},
    {"HIDE_WHOLE_CONTROL", 255},
    {"INST_ICON_ID", 0},
    {"INST_WALLPAPER_ID", 0},
    {"KEY_COLOR_BLACK", 17},
    {"KEY_COLOR_BLUE", 10},
    {"KEY_COLOR_CYAN", 9},
    {"KEY_COLOR_DEFAULT", 16},
    {"KEY_COLOR_FUCHSIA", 15},
    {"KEY_COLOR_GREEN", 6},
    {"KEY_COLOR_INACTIVE", 17},
    {"KEY_COLOR_LIGHT_ORANGE", 2},
    {"KEY_COLOR_LIME", 5},
    {"KEY_COLOR_MAGENTA", 14},
    {"KEY_COLOR_MINT", 7},
    {"KEY_COLOR_NONE", 16},
    {"KEY_COLOR_ORANGE", 1},
    {"KEY_COLOR_PLUM", 11},
    {"KEY_COLOR_PURPLE", 13},
    {"KEY_COLOR_RED", 0},
    {"KEY_COLOR_TURQUOISE", 8},
    {"KEY_COLOR_VIOLET", 12},
    {"KEY_COLOR_WARM_YELLOW", 3},
    {"KEY_COLOR_WHITE", 16},
    {"KEY_COLOR_YELLOW", 4},
    {"KEY_IS_CONTROL", 32},
    {"KNOB_UNIT_DB", 1},
    {"KNOB_UNIT_HZ", 2},
    {"KNOB_UNIT_MS", 4},
    {"KNOB_UNIT_NONE", 0},
    {"KNOB_UNIT_OCT", 5},
    {"KNOB_UNIT_PERCENT", 3},
    {"KNOB_UNIT_ST", 6},
    {"MARK_1", 1},
    {"MARK_10", 512},
    {"MARK_11", 1024},
    {"MARK_12", 2048},
    {"MARK_13", 4096},
    {"MARK_14", 8192},
    {"MARK_15", 16384},
    {"MARK_16", 32768},
    {"MARK_17", 65536},
    {"MARK_18", 131072},
    {"MARK_19", 262144},
    {"MARK_2", 2},
    {"MARK_20", 524288},
    {"MARK_21", 1048576},
    {"MARK_22", 2097152},
    {"MARK_23", 4194304},
    {"MARK_24", 8388608},
    {"MARK_25", 16777216},
    {"MARK_26", 33554432},
    {"MARK_27", 67108864},
    {"MARK_28", 134217728},
    {"MARK_3", 4},
    {"MARK_4", 8},
    {"MARK_5", 16},
    {"MARK_6", 32},
    {"MARK_7", 64},
    {"MARK_8", 128},
    {"MARK_9", 256},
    {"MIDI_COMMAND_CC", 176},
    {"MIDI_COMMAND_MONO_AT", 208},
    {"MIDI_COMMAND_NOTE_OFF", 128},
    {"MIDI_COMMAND_NOTE_ON", 144},
    {"MIDI_COMMAND_NRPN", 176},
    {"MIDI_COMMAND_PITCH_BEND", 224},
    {"MIDI_COMMAND_POLY_AT", 160},
    {"MIDI_COMMAND_PROGRAM_CHANGE", 192},
    {"MIDI_COMMAND_RPN", 176},
    {"MOD_TARGET_INVERT_SOURCE", 0},
    {"M_BUS", 1048576},
    {"M_COND", 1024},
    {"M_EFFECT", 0},
    {"M_FILTER", 0},
    {"M_GROUP", 0},
    {"M_INST", -1},
    {"M_MAPPING", 2097152},
    {"M_MOD", 0},
    {"M_MOD_SRC", 2048},
    {"M_VGROUP", 4194304},
    {"M_ZONE", 4096},
    {"NI_ASYNC_EXIT_STATUS", 0},
    {"NI_ASYNC_ID", 0},
    {"NI_BUS_OFFSET", 100000},
    {"NI_CB_TYPE_ASYNC_OUT", -1},
    {"NI_CB_TYPE_CONTROLLER", 3},
    {"NI_CB_TYPE_INIT", 0},
    {"NI_CB_TYPE_LISTENER", 4},
    {"NI_CB_TYPE_NOTE", 1},
    {"NI_CB_TYPE_NRPN", 6},
    {"NI_CB_TYPE_PGS", 7},
    {"NI_CB_TYPE_POLY_AT", 10},
    {"NI_CB_TYPE_RELEASE", 2},
    {"NI_CB_TYPE_RPN", 5},
    {"NI_CB_TYPE_UI_CONTROL", 11},
    {"NI_CB_TYPE_UI_UPDATE", -1},
    {"NI_FILE_TYPE_ARRAY", 0},
    {"NI_FILE_TYPE_AUDIO", 0},
    {"NI_FILE_TYPE_MIDI", 0},
    {"NI_SIGNAL_TIMER_BEAT", 2},
    {"NI_SIGNAL_TIMER_MS", 3},
    {"NI_SIGNAL_TRANSP_START", 1},
    {"NI_SIGNAL_TRANSP_STOP", 0},
    {"NO_SYS_SCRIPT_GROUP_START", 0},
    {"NO_SYS_SCRIPT_PEDAL", 0},
    {"NO_SYS_SCRIPT_RLS_TRIG", 0},
    {"PERSIST_NONE", 0},
    {"PERSIST_PATCH", 2},
    {"PERSIST_SONG", 1},
    {"PH_CONDITION", 100000},
    {"PH_MOD_ROUTING", 100000},
    {"PH_MOD_SRC", 100000},
    {"PH_ZONE", 100000},
    {"PROP_DEFAULT", 3},
    {"PROP_GROUP", 8},
    {"PROP_MAX", 12},
    {"PROP_METER_HISTORY", 13},
    {"PROP_MIDI_CC", 2},
    {"PROP_MIN", 14},
    {"PROP_NAME", 19},
    {"PROP_REMOTE_ID", 20},
    {"PROP_SCALING_DB", -1},
    {"PROP_SET_BY", 18},
    {"PROP_UNITS", 21},
    {"REF_GROUP_IDX", 0},
    {"RPN_ADDRESS", 0},
    {"RPN_VALUE", 0},
    {"SET_BY_GUI", 1},
    {"SET_BY_HOST", 2},
    {"SET_BY_PATCH", 4},
    {"SET_BY_REMOTE_AUTO", 32},
    {"SET_BY_SCRIPT", 8},
    {"SET_BY_SONG", 16},
    {"TAG_1", 1},
    {"TAG_10", 512},
    {"TAG_11", 1024},
    {"TAG_12", 2048},
    {"TAG_13", 4096},
    {"TAG_14", 8192},
    {"TAG_15", 16384},
    {"TAG_16", 32768},
    {"TAG_2", 2},
    {"TAG_3", 4},
    {"TAG_4", 8},
    {"TAG_5", 16},
    {"TAG_6", 32},
    {"TAG_7", 64},
    {"TAG_8", 128},
    {"TAG_9", 256},
    {"UI_WAVEFORM_TABLE_IS_BIPOLAR", 0},
    {"UI_WAVEFORM_USE_MIDI_DRAG", 0},
    {"UI_WAVEFORM_USE_SLICES", 0},
    {"UI_WAVEFORM_USE_TABLE", 0},
    {"UI_WF_PROP_FLAGS", 0},
    {"UI_WF_PROP_MIDI_DRAG_START_NOTE", 0},
    {"UI_WF_PROP_PLAY_CURSOR", 0},
    {"UI_WF_PROP_TABLE_IDX_HIGHLIGHT", 0},
    {"UI_WF_PROP_TABLE_VAL", 0},
    {"VALUE_EDIT_MODE_NOTE_NAMES", 0},
    {"VCC_MONO_AT", 129},
    {"VCC_PITCH_BEND", 128},
};
// Same ordering rule as FUNCTIONS, for the same binary search.
static_assert(sortedByName(CONSTANTS), "constants must be sorted by name in byte order");
// Pins the entry count, so adding or removing a constant also means updating this number.
static_assert(std::size(CONSTANTS) == 260);

// Order follows enum ExternVariable. "POLY ID" holds a blank so that no script
// text can name it; the parser binds it itself.
constexpr ExternVariableInfo EXTERN_VARIABLES[] = {
    {"BUS_CONNECTED", nullptr, 0},
    {"BUS_INDEX", nullptr, 0},
    {"CC", nullptr, 197},
    {"CC_NUM", "EVENT_CC", 0},
    {"CC_TOUCHED", nullptr, 197},
    {"CURRENT_SCRIPT_SLOT", nullptr, 0},
    {"DURATION_BAR", "BAR_USEC", 0},
    {"DURATION_EIGHTH", nullptr, 0},
    {"DURATION_EIGHTH_TRIPLET", nullptr, 0},
    {"DURATION_QUARTER", "BEAT_USEC", 0},
    {"DURATION_QUARTER_TRIPLET", nullptr, 0},
    {"DURATION_SIXTEENTH", nullptr, 0},
    {"DURATION_SIXTEENTH_TRIPLET", nullptr, 0},
    {"MIDI_CHANNEL", "EVENT_CHAN", 0},
    {"EVENT_ID", nullptr, 0},
    {"EVENT_NOTE", "EVENT_KEY", 0},
    {"EVENT_RELEASE_VEL", nullptr, 0},
    {"EVENT_VELOCITY", "EVENT_VEL", 0},
    {"GROUPS_AFFECTED", nullptr, 1},
    {"GROUPS_SELECTED", nullptr, 1},
    {"KEY_DOWN", nullptr, 128},
    {"KEY_DOWN_OCT", nullptr, 12},
    {"NI_CALLBACK_ID", "CALLBACK_ID", 0},
    {"NI_CALLBACK_TYPE", nullptr, 0},
    {"NI_SIGNAL_TYPE", nullptr, 0},
    {"NI_TRANSPORT_RUNNING", "SONG_PLAYING", 0},
    {"NOTE_DURATION", nullptr, 128},
    {"NOTE_HELD", "EVENT_HELD", 0},
    {"NUM_GROUPS", nullptr, 0},
    {"NUM_OUTPUT_CHANNELS", nullptr, 0},
    {"NUM_ZONES", nullptr, 0},
    {"PLAYED_VOICES_INST", nullptr, 0},
    {"PLAYED_VOICES_TOTAL", nullptr, 0},
    {"POLY ID", nullptr, 0},
    {"POLY_AT", nullptr, 128},
    {"POLY_AT_NUM", "POLY_AT_KEY", 0},
    {"RPN_ADDRESS", nullptr, 0},
    {"RPN_VALUE", nullptr, 0},
    {"SIGNATURE_DENOM", "TIME_SIG_DEN", 0},
    {"SIGNATURE_NUM", "TIME_SIG_NUM", 0},
};
// Ties the table to the ExternVariable enum: a row added without an enumerator, or the reverse,
// fails here. Only the count is checked, so each row must still sit at its enumerator's position
// by hand, e.g. EVENT_NOTE at index 15 for EXTERN_EVENT_NOTE.
static_assert(std::size(EXTERN_VARIABLES) == EXTERN_VARIABLE_COUNT);

// Families of engine constants that scripts may name although the engine has no
// use for them: they read as 0.
constexpr char const* ZERO_CONSTANT_PREFIXES[] = {
    "EFFECT_TYPE_", "ENGINE_PAR_", "ENV_TYPE_", "FILTER_TYPE_", "INTMOD_TYPE_", "LFO_TYPE_", "START_CRITERIA_",
};

// strncmp checks the first length characters; the && ensures tableName[length] is read only once
// those matched. Requiring that character to be the terminator rejects longer table names, so "CC"
// with length 2 does not match "CC_NUM". The searched text needs no terminator of its own.
bool sameName(char const* tableName, char const* name, int length) {
    return std::strncmp(tableName, name, size_t(length)) == 0 && tableName[length] == 0;
}

// Searches with a string_view of exactly length characters, so name may point straight into source
// text. lower_bound yields the first row not below the key, and only an exact match counts: "ab"
// lands on "abs", which differs, so the result is null. An empty table range or a key past the
// last row gives end, also null.
template <class Entry, size_t N>
Entry const* findByName(Entry const (&table)[N], char const* name, int length) {
    std::string_view const key(name, size_t(length));
    Entry const* end = table + N;
    Entry const* found = std::lower_bound(table, end, key, [](Entry const& entry, std::string_view wanted) {
        return std::string_view(entry.name) < wanted;
    });
    return found != end && std::string_view(found->name) == key ? found : nullptr;
}

// An ASCII range test that does not depend on locale; it is used only to recognise the "$" prefix
// of a function name.
bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

}  // namespace

// strncmp stops at the terminator, so a name shorter than the prefix simply fails the test. The
// alias spellings such as "ui_exp" and "prop_array" count as well, since only the prefix is
// checked.
bool ScriptFunction::declaresControl() const {
    return std::strncmp(name, "ui_", 3) == 0 || std::strncmp(name, "prop_", 5) == 0;
}

// Covers integer and string key rows alike, e.g. "pgs_set_key_val" and "pgs_str_key_exists".
bool ScriptFunction::usesGlobalKey() const {
    return std::strncmp(name, "pgs_", 4) == 0;
}

// At most one prefix is removed: "$TIME_MSEC" finds "TIME_MSEC" and "_abs" finds "abs". "$abs"
// keeps its "$" because the next character is not upper-case, and since no row starts with "$" it
// is not found. The length test before reading name[1] keeps that peek inside the given text.
ScriptFunction const* lookupScriptFunction(char const* name, int length) {
    if (length >= 2 && name[0] == '$' && isUpper(name[1])) {
        ++name;
        --length;
    } else if (length >= 1 && name[0] == '_') {
        ++name;
        --length;
    }
    // A lone "_" becomes empty here and yields null without searching.
    if (length <= 0)
        return nullptr;
    return findByName(FUNCTIONS, name, length);
}

// Strips one "$" or "%" regardless of the next character, so "%ALL_GROUPS" finds "ALL_GROUPS" with
// value -1.
ScriptConstant const* lookupScriptConstant(char const* name, int length) {
    if (length >= 1 && (name[0] == '$' || name[0] == '%')) {
        ++name;
        --length;
    }
    if (length <= 0)
        return nullptr;
    // An exact table entry takes precedence over the zero families below.
    if (ScriptConstant const* found = findByName(CONSTANTS, name, length))
        return found;
    // Any name starting with a family prefix, even the bare prefix itself, returns the row at
    // index 0. The caller therefore gets that row's name rather than the one asked for, and only
    // its value is meaningful. Example: "$ENGINE_PAR_CUTOFF" loses the "$", misses the table,
    // matches "ENGINE_PAR_" and reads as 0.
    for (char const* prefix : ZERO_CONSTANT_PREFIXES) {
        int const prefixLength = int(std::strlen(prefix));
        if (length >= prefixLength && std::strncmp(name, prefix, size_t(prefixLength)) == 0)
            return &CONSTANTS[0];
    }
    return nullptr;
}

// The table is in enum order rather than name order, so this is a linear scan testing each row's
// name and then its alias; the index returned is the ExternVariable value. Example: "$EVENT_KEY"
// matches the alias of EVENT_NOTE and returns 15, EXTERN_EVENT_NOTE. If two rows ever shared a
// spelling, the earlier row would win.
int lookupExternVar(char const* name, int length) {
    if (length >= 1 && (name[0] == '$' || name[0] == '%')) {
        ++name;
        --length;
    }
    if (length <= 0)
        return -1;
    for (int i = 0; i < EXTERN_VARIABLE_COUNT; ++i) {
        ExternVariableInfo const& info = EXTERN_VARIABLES[i];
        if (sameName(info.name, name, length) || (info.alias != nullptr && sameName(info.alias, name, length)))
            return i;
    }
    return -1;
}

// Returns the static array itself, so the pointer stays valid for the life of the program; count
// receives the number of rows.
ScriptFunction const* scriptFunctions(int& count) {
    count = int(std::size(FUNCTIONS));
    return FUNCTIONS;
}

ScriptConstant const* scriptConstants(int& count) {
    count = int(std::size(CONSTANTS));
    return CONSTANTS;
}

// count is EXTERN_VARIABLE_COUNT, which the static_assert above keeps equal to the table size.
ExternVariableInfo const* externVariables(int& count) {
    count = EXTERN_VARIABLE_COUNT;
    return EXTERN_VARIABLES;
}

// Builds one Variable per ExternVariable in enum order, so variables[EXTERN_X] is that engine
// variable. Each takes the row's primary name, never the alias. Scalars (elements 0) get no
// storage here, while arrays are sized from the table, e.g. CC to 197 elements and KEY_DOWN to
// 128.
std::unique_ptr<Variable[]> createExternVars() {
    std::unique_ptr<Variable[]> variables(new Variable[EXTERN_VARIABLE_COUNT]);
    for (int i = 0; i < EXTERN_VARIABLE_COUNT; ++i) {
        ExternVariableInfo const& info = EXTERN_VARIABLES[i];
        Variable& variable = variables[i];
        variable.name = info.name;
        variable.nameLength = int(std::strlen(info.name));
        // A positive element count marks an array. std::min keeps a table value from exceeding
        // SCRIPT_MAX_ARRAY_ELEMENTS.
        if (info.elements > 0)
            variable.allocArray(std::min(info.elements, SCRIPT_MAX_ARRAY_ELEMENTS));
    }
    // Set after the loop, which gives no scalar a value. "POLY ID" is the only variable this
    // function starts with a nonzero setting.
    variables[EXTERN_POLY_ID].scalar = SCRIPT_EVENT_SLOTS;
    return variables;
}

}  // namespace tarvo
