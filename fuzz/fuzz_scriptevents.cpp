// Runs arbitrary scripts against arbitrary MIDI in time: the input is script
// text, a NUL, then events of four bytes (kind, data 1, data 2, time step).
// The scripts' callbacks, waits, generated notes, stealing, controls and
// module access all run on what would be the audio thread, so no input may
// crash, hang or read outside what it owns.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/script/OfflinePlayer.h"
#include "engine/script/ScriptLimits.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Two groups (one with a modulation routing and a sliced zone), a mapping and a
// voice group, so module and zone built-ins find something to address.
char const kInstrument[] =
    "{ 'Module':'Instrument', 'Voice Groups':[ { 'Module':'VoiceGroup' } ],"
    " 'Groups':[ { 'Module':'Group', 'Name':'a', 'ModRoutings':[ { 'Module':'ModRouting' } ],"
    "              'Zones':[ { 'Module':'Zone', 'Sample':'x', 'Slices':[ 2, 0, 100, 200 ] } ] },"
    "            { 'Module':'Group', 'Name':'b', 'Zones':[ { 'Module':'Zone', 'Sample':'y' } ] } ],"
    " 'Mappings':[ { 'Module':'Mapping', 'Name':'m', 'Zones':[ { 'Module':'Zone', 'Sample':'z' } ] } ] }";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    fuzz_support::silenceEngineText();
    if (size > 65536)
        return 0;
    auto const* end = data + size;
    auto const* split = static_cast<uint8_t const*>(std::memchr(data, 0, size));
    std::string const source(reinterpret_cast<char const*>(data), split != nullptr ? size_t(split - data) : size);
    uint8_t const* events = split != nullptr ? split + 1 : end;

    tarvo::OfflinePlayer player(kInstrument);
    player.setScriptLimits(fuzz_support::scriptLimits(200000, 100000, 8 << 20));
    if (!player.addScript(source))
        return 0;
    player.start();
    // At most 256 events and about two seconds of audio per input.
    int count = 0;
    for (; events + 4 <= end && count < 256; events += 4, ++count) {
        int const kind = events[0] % 5, a = events[1] & 0x7F, b = events[2] & 0x7F;
        player.play({}, int64_t(events[3]) * 37);
        switch (kind) {
        case 0: player.midi(0x90 | (events[0] >> 4), a, b); break;
        case 1: player.midi(0x80 | (events[0] >> 4), a, b); break;
        case 2: player.midi(0xB0 | (events[0] >> 4), a, b); break;
        case 3: player.midi(0xE0 | (events[0] >> 4), a, b); break;
        default: player.setTempo(20.0 + double(a) * 3.0 + double(b) / 64.0); break;
        }
    }
    player.play({}, 4096);
    return 0;
}
