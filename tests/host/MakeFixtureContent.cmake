# Builds the host test's content description from the factory one: the same
# kits and samples, plus a script that declares the controls a drum product
# publishes (a menu, knobs with plain and signed ranges, a switch, a slider)
# and a phrase key that plays two hits 100 ms apart.
#   cmake -DFACTORY_DIR=... -DOUT_DIR=... -P MakeFixtureContent.cmake
cmake_minimum_required(VERSION 3.25)

set(script [=[on init\n]=]
  [=[ declare ui_menu $kit\n add_menu_item($kit, \"Rock\", 0)\n add_menu_item($kit, \"Synth\", 1)\n add_menu_item($kit, \"808\", 2)\n]=]
  [=[ declare ui_knob $volume(0, 1000, 10)\n $volume := 800\n]=]
  [=[ declare ui_knob $tune(-3600, 3600, 100)\n]=]
  [=[ declare ui_switch $mute\n]=]
  [=[ declare ui_slider $swing(0, 100)\n]=]
  [=[end on\n]=]
  [=[on note\n if ($EVENT_NOTE = 48)\n  ignore_event($EVENT_ID)\n  play_note(36, 100, 0, -1)\n  wait(100000)\n  play_note(38, 100, 0, -1)\n end if\nend on\n]=])
string(JOIN "" script ${script})

file(READ ${FACTORY_DIR}/TEInstrument.desc description)
string(FIND "${description}" "'Module': 'Instrument'," at)
if(at LESS 0)
  message(FATAL_ERROR "The factory description has no instrument to extend")
endif()
string(REPLACE "'Module': 'Instrument',"
  "'Module': 'Instrument',\n  'Scripts': [ { 'Module': 'Script', 'Script': '${script}' } ],"
  description "${description}")
file(WRITE ${OUT_DIR}/TEInstrument.desc "${description}")

file(READ ${FACTORY_DIR}/manifest.json manifest)
string(REPLACE "\"file\": \"TEInstrument.desc\"" "\"file\": \"${OUT_DIR}/TEInstrument.desc\"" manifest "${manifest}")
file(WRITE ${OUT_DIR}/manifest.json "${manifest}")
