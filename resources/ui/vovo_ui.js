// SPDX-License-Identifier: GPL-3.0-or-later
// The drummer editor's window. Run by JUCE's interpreter: plain var,
// functions, if and for only. Frame counts are those of
// resources/ui/artwork.json (the editor test compares them).

var FRAMES = {
    "Kit Selector.png": 3,
    "Character Selector.png": 6,
    "Slider Mix Amount.png": 128,
    "Slider Mix Intensity.png": 128,
    "Rotary Knob Linear Violet.png": 128,
    "Rotary Knob Linear Dark.png": 128,
    "Rotary Knob Linear Flat.png": 128,
    "Rotary Knob Bipolar Flat.png": 128,
    "Rotary Knob Bipolar Violet.png": 127,
    "Rotary Knob Stepped.png": 3,
    "Push Button Mute.png": 4,
    "Push Button Solo.png": 4,
    "Pusch Button Latch.png": 4,
    "Vertical Slider Bipolar.png": 64,
    "Vertical Slider.png": 64
};

var TEXT = "B4B4B7";
var ACCENT = "8B5CF6";
var DARKEN = "CC15151F";
var ABOUT = "about_overlay_container/about_overlay";
var SAVER = "save_overlay_container/save_overlay";

function strip(file) {
    return { "file_name_sprite": file, "sprite_frames": FRAMES[file] };
}

// Controls bound to no parameter say so: they still take their place.
function add(declaration) {
    if (declaration["param_identifier"] === undefined && declaration["ui_state_trigger"] === undefined)
        declaration["no_default_listener"] = true;
    JSObject.addControl(declaration);
}

function knob(key, x, y, file, id) {
    add({ "type": "knob", "param_identifier": key, "component_id": id, "x": x, "y": y,
          "images": strip(file), "sensitivity": 40, "mouse_wheel_enabled": true });
}

function label(parent, id, text, x, y, w, h, font, size, colour, align) {
    add({ "type": "label", "parent_component_id": parent, "component_id": id, "text": text,
          "x": x, "y": y, "width": w, "height": h, "font": font, "font_size": size,
          "textColor": colour, "textAlign": align, "escapeVariables": true });
}

JSObject.setProperties({ "width": 1096, "Height": 632, "contextmenu_enabled": true });
JSObject.addUIStateGroup({ "name": "AboutOverlay", "states": ["Hidden", "Visible"] });
JSObject.addUIStateGroup({ "name": "SavePatchOverlay", "states": ["Hidden", "Visible"] });

add({ "type": "image", "component_id": "background", "x": 0, "y": 0, "file_name": "Tesk Background.png",
      "image_defines_control_size": true, "intercepts_mouse_clicks": false });

// ---- menu bar ----
add({ "type": "image_button", "component_id": "prev_preset", "action": "prev_preset", "x": 208, "y": 8,
      "width": 24, "height": 24, "file_name_image": "Icon Previous Preset.png" });
add({ "type": "patch_loader", "component_id": "patch_loader", "x": 240, "y": 12, "width": 139, "height": 16,
      "font": "Poppins-Regular.ttf", "font_size": 16, "textAlign": "right", "textColor": "334454" });
add({ "type": "image_button", "component_id": "next_preset", "action": "next_preset", "x": 387, "y": 8,
      "width": 24, "height": 24, "file_name_image": "Icon Next Preset.png" });
add({ "type": "label", "component_id": "savebutton", "action": "save_patch", "text": "Save", "x": 427, "y": 8,
      "width": 48, "height": 24, "font": "Poppins-Medium.ttf", "font_size": 14, "textColor": TEXT,
      "textAlign": "center", "hoverColors": { "textColor": "FFFFFF" } });
add({ "type": "label", "component_id": "saveasbutton", "action": "open_patch_saver", "text": "Save as...", "x": 483,
      "y": 8, "width": 80, "height": 24, "font": "Poppins-Medium.ttf", "font_size": 14, "textColor": TEXT,
      "textAlign": "center", "hoverColors": { "textColor": "FFFFFF" } });
add({ "type": "state_trigger_button", "component_id": "open_about_button", "x": 1056, "y": 8, "width": 24,
      "height": 24, "file_name_image": "Icon Info.png", "file_name_image_pressed": "Icon Info Pressed.png",
      "ui_state_trigger": { "group_name": "AboutOverlay", "states": ["Visible"] } });

// ---- kit, character and style ----
add({ "type": "multi_segmented_button", "param_identifier": "kit", "component_id": "Drum Kit",
      "x": 32, "y": 56, "width": 256, "height": 152 });
add({ "type": "multi_segmented_button", "param_identifier": "character", "component_id": "Character",
      "x": 32, "y": 224, "width": 256, "height": 152 });
add({ "type": "combobox", "param_identifier": "style", "component_id": "style", "style": "simple_combobox_style",
      "x": 32, "y": 392, "width": 184, "height": 28 });
add({ "type": "previous_button", "param_identifier": "style", "component_id": "style_previous", "x": 224, "y": 392,
      "width": 28, "height": 28, "file_name_image": "Icon Arrow Left Preset.png",
      "file_name_image_pressed": "Icon Arrow Left Preset Pressed.png" });
add({ "type": "next_button", "param_identifier": "style", "component_id": "style_next", "x": 260, "y": 392,
      "width": 28, "height": 28, "file_name_image": "Icon Arrow Right Preset.png",
      "file_name_image_pressed": "Icon Arrow Right Preset Pressed.png" });

// ---- main controls ----
add({ "type": "slider", "param_identifier": "characteramount", "component_id": "characteramount", "x": 328, "y": 56,
      "width": 56, "height": 240, "images": strip("Slider Mix Amount.png"), "sensitivity": 40,
      "mouse_wheel_enabled": true });
add({ "type": "slider", "param_identifier": "special", "component_id": "special", "x": 408, "y": 56,
      "width": 56, "height": 240, "images": strip("Slider Mix Intensity.png"), "sensitivity": 40,
      "mouse_wheel_enabled": true });
knob("filter", 320, 320, "Rotary Knob Linear Violet.png", "filter");
knob("reverb", 408, 320, "Rotary Knob Linear Violet.png", "reverb");

// ---- the instrument last played: one set per instrument, only one visible ----
label("", "InstrumentSelected", "", 512, 56, 280, 32, "Poppins-SemiBold.ttf", 22, "FFFFFF", "left");
for (var i = 1; i <= 16; i++) {
    add({ "type": "4StateToggle", "param_identifier": "mute" + i, "component_id": "mute" + i, "x": 512, "y": 104,
          "width": 56, "height": 28, "images": strip("Push Button Mute.png") });
    add({ "type": "4StateToggle", "param_identifier": "solo" + i, "component_id": "solo" + i, "x": 576, "y": 104,
          "width": 56, "height": 28, "images": strip("Push Button Solo.png") });
    knob("volume" + i, 512, 152, "Rotary Knob Linear Dark.png", "volume" + i);
    knob("decay" + i, 600, 152, "Rotary Knob Linear Flat.png", "decay" + i);
    knob("tune" + i, 688, 152, "Rotary Knob Bipolar Flat.png", "tune" + i);
}

// ---- global ----
add({ "type": "4StateToggle", "param_identifier": "latch", "component_id": "latch", "x": 840, "y": 104,
      "width": 56, "height": 28, "images": strip("Pusch Button Latch.png") });
knob("speed", 840, 152, "Rotary Knob Stepped.png", "speed");
knob("swing", 928, 152, "Rotary Knob Bipolar Violet.png", "swing");
knob("volume", 1008, 152, "Rotary Knob Bipolar Violet.png", "volume");

// ---- wheels and keyboard ----
add({ "type": "slider", "param_identifier": "pitchwheel", "component_id": "pitchwheel", "x": 48, "y": 488,
      "width": 200, "height": 24, "direction": "horizontal", "images": strip("Vertical Slider Bipolar.png"),
      "val_snap_on_mouseUp": 0, "alt_click_enabled": false });
add({ "type": "slider", "param_identifier": "modhwheel", "component_id": "modhwheel", "x": 264, "y": 488,
      "width": 200, "height": 24, "direction": "horizontal", "images": strip("Vertical Slider.png"),
      "inverted": true, "alt_click_enabled": false });
add({ "type": "zeravuz_keyboard", "param_identifier": "phrase", "component_id": "zeravuz_keyboard", "x": 48,
      "y": 528, "width": 1000, "height": 81, "low_key": 36, "high_key": 83, "black_height": 37,
      "black_width": 24, "white_width": 40 });

// ---- About overlay ----
add({ "type": "label", "component_id": "about_overlay_container", "x": 0, "y": 0, "width": 1096, "height": 632,
      "text": "", "backgroundColor": DARKEN,
      "ui_state_group": { "name": "AboutOverlay", "visible_in_states": ["Visible"] },
      "ui_state_trigger": { "group_name": "AboutOverlay", "states": ["Hidden"] } });
add({ "type": "label", "parent_component_id": "about_overlay_container", "component_id": "about_overlay",
      "x": 253, "y": 58, "width": 590, "height": 515, "text": "", "backgroundColor": "FF1E1E26",
      "borderColor": "FF3A3A46", "cornerRadius": 8 });
add({ "type": "image", "parent_component_id": ABOUT, "component_id": "about_logo", "x": 195, "y": 24,
      "file_name": "About Tesk Logo.png", "image_defines_control_size": true, "intercepts_mouse_clicks": false });
add({ "type": "state_trigger_button", "parent_component_id": ABOUT, "component_id": "about_close", "x": 550,
      "y": 16, "width": 24, "height": 24, "file_name_image": "Icon Close.png",
      "file_name_image_pressed": "Icon Close Pressed.png",
      "ui_state_trigger": { "group_name": "AboutOverlay", "states": ["Hidden"] } });
label(ABOUT, "about_name", "$NAME", 0, 120, 590, 28, "Poppins-SemiBold.ttf", 22, "FFFFFF", "center");
label(ABOUT, "about_version", "Version $VERSION / Build: $OS$BUILD / $BITbit", 0, 156, 590, 20,
      "Poppins-Regular.ttf", 14, TEXT, "center");
label(ABOUT, "about_text", "A drum beat maker: kits, characters and styles played from the keyboard.", 0, 180,
      590, 20, "Poppins-Regular.ttf", 14, TEXT, "center");
var ABOUT_BUTTONS = [["show_acknowledgments_btn", "ACKNOWLEDGMENTS"], ["show_license_agreement_btn", "LICENSE AGREEMENT"],
                     ["visit_website_btn", "VISIT WEBSITE"], ["contact_support_btn", "CONTACT SUPPORT"],
                     ["show_user_manual_btn", "USER MANUAL"]];
for (var k = 0; k < ABOUT_BUTTONS.length; k++) {
    add({ "type": "label", "parent_component_id": ABOUT, "component_id": ABOUT_BUTTONS[k][0],
          "text": ABOUT_BUTTONS[k][1], "x": 145, "y": 232 + 48 * k, "width": 300, "height": 36,
          "font": "Poppins-Medium.ttf", "font_size": 14, "textColor": "FFFFFF", "textAlign": "center",
          "backgroundColor": "FF282831", "cornerRadius": 6, "hoverColors": { "backgroundColor": "FF8B5CF6" } });
}

// ---- Save dialog ----
add({ "type": "label", "component_id": "save_overlay_container", "action": "close_patch_saver", "x": 0, "y": 0,
      "width": 1096, "height": 632, "text": "", "backgroundColor": DARKEN,
      "ui_state_group": { "name": "SavePatchOverlay", "visible_in_states": ["Visible"] } });
add({ "type": "label", "parent_component_id": "save_overlay_container", "component_id": "save_overlay",
      "x": 368, "y": 111, "width": 360, "height": 410, "text": "", "backgroundColor": "FF1E1E26",
      "borderColor": "FF3A3A46", "cornerRadius": 8 });
label(SAVER, "save_patch_title", "SAVE PRESET", 24, 24, 312, 28, "Poppins-SemiBold.ttf", 20, "FFFFFF", "left");
label(SAVER, "save_patch_note", "Your preset will be saved in\nthe custom library of $NAME.", 24, 60, 312, 44,
      "Poppins-Regular.ttf", 14, TEXT, "left");
label(SAVER, "save_patch_caption", "NAME", 24, 124, 312, 18, "Poppins-Medium.ttf", 12, TEXT, "left");
add({ "type": "textbox", "parent_component_id": SAVER, "component_id": "save_patch_name", "x": 24, "y": 146,
      "width": 312, "height": 32, "font": "Poppins-Regular.ttf", "font_size": 16, "textColor": "FFFFFF",
      "backgroundColor": "FF282831", "outlineColor": "FF3A3A46", "focusedOutlineColor": "FF8B5CF6" });
label(SAVER, "save_patch_char_counter", "", 24, 182, 312, 18, "Poppins-Regular.ttf", 12, TEXT, "left");
label(SAVER, "save_patch_error", "", 24, 206, 312, 36, "Poppins-Regular.ttf", 12, "FF0000", "left");
add({ "type": "label", "parent_component_id": SAVER, "component_id": "save_patch_cancel", "action": "close_patch_saver",
      "text": "CANCEL", "x": 24, "y": 346, "width": 148, "height": 40, "font": "Poppins-Medium.ttf", "font_size": 14,
      "textColor": "FFFFFF", "textAlign": "center", "backgroundColor": "FF282831", "cornerRadius": 6 });
add({ "type": "label", "parent_component_id": SAVER, "component_id": "save_patch_save", "action": "save_patch_as",
      "text": "SAVE", "x": 188, "y": 346, "width": 148, "height": 40, "font": "Poppins-Medium.ttf", "font_size": 14,
      "textColor": "FFFFFF", "textAlign": "center", "backgroundColor": "FF8B5CF6", "cornerRadius": 6 });
