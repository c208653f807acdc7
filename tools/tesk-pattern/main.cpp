// tesk-pattern: writes a drum pattern as a standard MIDI file, the same for
// every run: a rock groove of eighth- and sixteenth-note hats, kick and backbeat snare with
// ghost notes, a crash every four bars and a tom fill every eighth, varied by
// a fixed-seed generator. Keys follow the General MIDI drum map, which the
// factory kits share (36 kick, 38 snare, 42/46 hats, 41/43/45 toms, 49 crash),
// so one file plays on both renderers a benchmark compares.
//
//   tesk-pattern [--bars N] [--tempo BPM] [--seed S] -o OUT.mid

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int Ppq = 480;

struct Event {
    uint32_t tick;
    uint8_t status, key, velocity;
};

// xorshift32: small, portable, the same sequence everywhere.
struct Random {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int below(int n) { return int(next() % uint32_t(n)); }
};

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(v >> s));
}

void putVarLen(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = uint8_t(v & 0x7F);
    while ((v >>= 7) != 0)
        bytes[n++] = uint8_t((v & 0x7F) | 0x80);
    while (n > 0)
        out.push_back(bytes[--n]);
}

std::vector<Event> pattern(int bars, uint32_t seed) {
    Random random{seed == 0 ? 1u : seed};
    std::vector<Event> events;
    auto hit = [&](uint32_t tick, int key, int velocity) {
        int const v = std::max(1, std::min(127, velocity + random.below(9) - 4));
        events.push_back({tick, 0x99, uint8_t(key), uint8_t(v)});
        events.push_back({tick + Ppq / 8, 0x89, uint8_t(key), 0});
    };
    uint32_t const bar = 4 * Ppq, eighth = Ppq / 2, sixteenth = Ppq / 4;
    for (int b = 0; b < bars; ++b) {
        uint32_t const start = uint32_t(b) * bar;
        bool const fill = b % 8 == 7;
        if (b % 4 == 0)
            hit(start, 49, 110);
        // Sixteenth hats in the middle of each eight-bar phrase, eighths around it.
        bool const busy = b % 8 >= 2 && b % 8 <= 6;
        int const steps = busy ? 16 : 8;
        uint32_t const step = busy ? sixteenth : eighth;
        for (int e = 0; e < (fill ? steps / 2 : steps); ++e) {
            bool const open = e == steps - 1 && random.below(4) == 0;
            hit(start + uint32_t(e) * step, open ? 46 : 42, e % (steps / 4) == 0 ? 90 : 65);
        }
        hit(start, 36, 115);
        hit(start + 2 * Ppq, 36, 105);
        if (random.below(2) == 0)
            hit(start + 2 * Ppq + eighth, 36, 95);
        if (random.below(3) == 0)
            hit(start + 3 * Ppq + eighth + sixteenth, 36, 85);
        hit(start + Ppq, 38, 112);
        hit(start + 3 * Ppq, 38, 115);
        for (int g = 0; g < 2; ++g)
            if (random.below(2) == 0)
                hit(start + uint32_t(random.below(16)) * sixteenth, 38, 35);
        if (fill) {
            static int const Toms[] = {45, 45, 43, 43, 41, 41, 41, 38};
            for (int s = 0; s < 8; ++s)
                hit(start + 2 * Ppq + uint32_t(s) * sixteenth, Toms[s], 100 - 2 * s);
        }
    }
    std::stable_sort(events.begin(), events.end(), [](Event const& a, Event const& b) { return a.tick < b.tick; });
    return events;
}

}  // namespace

int main(int argc, char** argv) {
    int bars = 64;
    double tempo = 120.0;
    uint32_t seed = 20261213;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        std::string const a = argv[i];
        bool const hasValue = i + 1 < argc;
        if (a == "--bars" && hasValue)
            bars = std::atoi(argv[++i]);
        else if (a == "--tempo" && hasValue)
            tempo = std::atof(argv[++i]);
        else if (a == "--seed" && hasValue)
            seed = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "-o" && hasValue)
            output = argv[++i];
        else {
            std::fprintf(stderr, "usage: tesk-pattern [--bars N] [--tempo BPM] [--seed S] -o OUT.mid\n");
            return 2;
        }
    }
    if (output.empty() || bars < 1 || bars > 10000 || !(tempo >= 20.0 && tempo <= 400.0)) {
        std::fprintf(stderr, "tesk-pattern: need -o OUT.mid, 1-10000 bars and a tempo of 20-400 bpm\n");
        return 2;
    }
    std::vector<Event> const events = pattern(bars, seed);
    std::vector<uint8_t> track;
    uint32_t const micros = uint32_t(60000000.0 / tempo + 0.5);
    track.insert(track.end(), {0x00, 0xFF, 0x51, 0x03, uint8_t(micros >> 16), uint8_t(micros >> 8), uint8_t(micros)});
    track.insert(track.end(), {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});
    uint32_t last = 0;
    for (Event const& e : events) {
        putVarLen(track, e.tick - last);
        last = e.tick;
        track.insert(track.end(), {e.status, e.key, e.velocity});
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, uint8_t(Ppq >> 8), uint8_t(Ppq & 0xFF)};
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    put32(file, uint32_t(track.size()));
    file.insert(file.end(), track.begin(), track.end());
    FILE* out = std::fopen(output.c_str(), "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "tesk-pattern: cannot write %s\n", output.c_str());
        return 1;
    }
    size_t notes = 0;
    for (Event const& e : events)
        notes += e.status == 0x99;
    std::printf("%s: %d bars at %.0f bpm, %zu notes\n", output.c_str(), bars, tempo, notes);
    return 0;
}
