/*
 * Loads a content file into a fresh engine and picks the named instrument, or the first instrument
 * when no name is given. It then formats each control of that instrument's first script as one
 * line. A line holds the name padded to 16 columns, the range, the unit, and either a step count
 * with step names or "continuous". It ends with "read-only" for status controls.
 */
#include "tools/tesk-render/ControlList.h"

#include <cstdio>
#include <memory>

#include "engine/facade/TEPub.h"
#include "engine/model/Module.h"
#include "engine/voice/Instrument.h"

namespace tarvo {
namespace {

// The fixed parameters of a script module come before its controls.
constexpr int FirstControl = 4;

// %g keeps numbers short: 0.5 stays 0.5 and 100.0 prints as 100.
std::string number(double v) {
    char text[32];
    snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

bool listControls(std::string const& contentPath, std::string const& instrument, std::string& out, std::string& error) {
    auto engine = std::make_unique<TEPub>();
    if (!engine->initialiseFromBlobFile(contentPath.c_str())) {
        error = contentPath + ": not a content file the engine can open";
        return false;
    }
    auto const names = engine->getInstrumentNames();
    // An empty name with no instruments available fails just below as an unloadable instrument.
    std::string const name = instrument.empty() && !names.empty() ? names.front() : instrument;
    if (name.empty() || !engine->loadInstrument(name.c_str())) {
        error = "instrument \"" + name + "\" could not be loaded";
        return false;
    }
    Instrument* inst = engine->getInstrument();
    ModuleList* scripts = inst->getList(Instrument::kScripts);
    // A missing script list leaves `out` empty but still returns true.
    Module* script = scripts != nullptr ? scripts->at(0) : nullptr;
    out.clear();
    if (script != nullptr) {
        Param const* params = script->getParameterList();
        for (int i = FirstControl; i < script->getParameterCount(); ++i) {
            Param const& p = params[i];
            std::string line = p.name != nullptr ? p.name : "";
            line.resize(std::max<size_t>(line.size(), 16), ' ');
            line.append(" ").append(number(p.min)).append(" .. ").append(number(p.max));
            if (p.unit != nullptr && p.unit[0] != 0)
                line.append(" ").append(p.unit);
            if (p.type == Param::Integer) {
                // Integer controls count both ends: a range of 0 .. 3 gives 4 steps.
                line.append(", ").append(std::to_string(int(p.max - p.min) + 1)).append(" steps");
                if (p.options != nullptr && p.options[0] != 0) {
                    std::string steps = p.options;
                    // A trailing separator is dropped, so "Off|On|" prints as Off|On.
                    if (!steps.empty() && steps.back() == '|')
                        steps.pop_back();
                    line.append(": ").append(steps);
                }
            } else {
                line += ", continuous";
            }
            if (p.style == Param::StyleStatus)
                line += ", read-only";
            out += line + "\n";
        }
    }
    return true;
}

}  // namespace tarvo
