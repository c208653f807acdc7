/*
 * Reads drum kit data out of drumkit.xml text using plain string searches. findElement finds the
 * first <tag>...</tag> pair inside a byte range, and text and number read that element's unescaped
 * content or return a fallback. The two public functions narrow the range before each lookup so
 * that a tag with the same name further on is not picked up: kit fields are read before
 * <instrumentList>, instrument fields before the instrument's first <layer>, and layer fields
 * inside each layer. Instruments without a name, or without a layer naming a file, are dropped.
 */
#include "content/kitgen/HydrogenKit.h"

#include <algorithm>
#include <cstdlib>

namespace tarvo::content {
namespace {

// The text between <tag> and </tag> inside [from, to), or npos.
struct Element {
    size_t begin = std::string::npos;  // first character of the content
    size_t end = std::string::npos;    // the closing tag
};

Element findElement(std::string const& xml, std::string const& tag, size_t from, size_t to) {
    std::string const open = "<" + tag + ">", close = "</" + tag + ">";
    Element e;
    // The opening tag must start before `to` and the closing tag must begin at or before `to`; a
    // match that runs past the range counts as absent.
    size_t const start = xml.find(open, from);
    if (start == std::string::npos || start >= to)
        return e;
    size_t const end = xml.find(close, start + open.size());
    if (end == std::string::npos || end > to)
        return e;
    e.begin = start + open.size();
    e.end = end;
    return e;
}

std::string unescape(std::string const& text) {
    static const std::pair<char const*, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (auto const& [entity, c] : entities) {
                // An ampersand that starts none of the five entities is copied as it is, so a
                // numeric reference such as "&#38;" stays literal text.
                if (text.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
                    out += c;
                    i += std::char_traits<char>::length(entity);
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

// The unescaped text of the first <tag> in [from, to), or `fallback`.
std::string text(std::string const& xml, std::string const& tag, size_t from, size_t to, std::string fallback = {}) {
    Element const e = findElement(xml, tag, from, to);
    return e.begin == std::string::npos ? fallback : unescape(xml.substr(e.begin, e.end - e.begin));
}

double number(std::string const& xml, std::string const& tag, size_t from, size_t to, double fallback) {
    std::string const t = text(xml, tag, from, to);
    if (t.empty())
        return fallback;
    char* end = nullptr;
    double const v = std::strtod(t.c_str(), &end);
    // strtod leaves `end` at the start when nothing parses, so "abc" gives the fallback, while
    // "0.5x" gives 0.5.
    return end == t.c_str() ? fallback : v;
}

}  // namespace

HydrogenKitInfo readHydrogenKitInfo(std::string const& xml) {
    // The instruments have names of their own: only look before their list.
    size_t const end = std::min(xml.find("<instrumentList>"), xml.size());
    return {text(xml, "name", 0, end), text(xml, "author", 0, end), text(xml, "license", 0, end)};
}

bool parseHydrogenKit(std::string const& xml, std::vector<HydrogenInstrument>& out, std::string& error) {
    out.clear();
    Element const list = findElement(xml, "instrumentList", 0, xml.size());
    if (list.begin == std::string::npos) {
        error = "no <instrumentList>";
        return false;
    }
    for (size_t at = list.begin;;) {
        Element const e = findElement(xml, "instrument", at, list.end);
        if (e.begin == std::string::npos)
            break;
        // Resuming one character past the start of the closing tag keeps the next search from
        // finding anything inside this instrument again.
        at = e.end + 1;
        // The instrument's own values come before its first layer.
        size_t const firstLayer = std::min(xml.find("<layer>", e.begin), e.end);
        HydrogenInstrument instrument;
        instrument.name = text(xml, "name", e.begin, firstLayer);
        instrument.volume = number(xml, "volume", e.begin, firstLayer, 1.0);
        if (!text(xml, "pan", e.begin, firstLayer).empty()) {
            instrument.pan = number(xml, "pan", e.begin, firstLayer, 0.0);
        } else {
            // Older kits give a left and a right level instead of a position.
            double const l = number(xml, "pan_L", e.begin, firstLayer, 1.0);
            double const r = number(xml, "pan_R", e.begin, firstLayer, 1.0);
            // Each level is divided by the louder one: pan_L 1 and pan_R 0.5 give (0.5 - 1) / 1 =
            // -0.5, left of centre. Equal levels give 0, and when both are zero the guard gives 0
            // instead of dividing by zero.
            instrument.pan = l + r > 0.0 ? (r - l) / std::max(l, r) : 0.0;
        }
        for (size_t layerAt = firstLayer;;) {
            Element const layer = findElement(xml, "layer", layerAt, e.end);
            if (layer.begin == std::string::npos)
                break;
            layerAt = layer.end + 1;
            HydrogenLayer l;
            l.file = text(xml, "filename", layer.begin, layer.end);
            l.min = number(xml, "min", layer.begin, layer.end, 0.0);
            l.max = number(xml, "max", layer.begin, layer.end, 1.0);
            l.gain = number(xml, "gain", layer.begin, layer.end, 1.0);
            l.pitch = number(xml, "pitch", layer.begin, layer.end, 0.0);
            // A layer that names no file is left out, so it cannot count toward keeping the
            // instrument.
            if (!l.file.empty())
                instrument.layers.push_back(l);
        }
        // Layers end up in ascending order of their lower velocity bound.
        std::sort(instrument.layers.begin(), instrument.layers.end(),
                  [](HydrogenLayer const& a, HydrogenLayer const& b) { return a.min < b.min; });
        if (!instrument.name.empty() && !instrument.layers.empty())
            out.push_back(std::move(instrument));
    }
    // `error` is written only on failure; a successful parse leaves it untouched.
    if (out.empty()) {
        error = "no instrument with a sample layer";
        return false;
    }
    return true;
}

}  // namespace tarvo::content
