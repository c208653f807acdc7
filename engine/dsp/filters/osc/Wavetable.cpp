/*
 * Holds a wavetable as a list of 32-bit words and renders it into sample tables. The list holds H,
 * then W, then W waves of H harmonics; each word packs a 16-bit cosine part in its low half and a
 * 16-bit sine part in its high half, scaled by 1/65536. setParameter receives the list one element
 * at a time, and the editing methods keep its layout; each change marks the list stale and
 * re-points the parameter's descriptor at words_. update validates the list, renders every wave at
 * each table length from 2H down to 2 by inverse FFT into one aligned buffer, and publishes it
 * through current_. Replaced renderings are freed only while no reader holds one between acquire
 * and release.
 */
#include "engine/dsp/filters/osc/Wavetable.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>

#include "engine/dsp/FFT.h"
#include "engine/model/TextSink.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// "Waves": [harmonics per wave H, wave count W, then W x H packed words].
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "Wavetable", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, String, StylePlain, nullptr, nullptr},
    {"Waves", nullptr, -2147483648.0, 0, 2147483647.0, 0, 0, Integer, StyleWaveList, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
// The table ends with one all-null entry after the kCount parameters.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == Wavetable::kCount + 1);

constexpr float WordScale = 1.0f / 65536.0f;
constexpr int DefaultHarmonics = 32;

int32_t pack(float cosine, float sine) {
    // Each half is rounded and saturated to −32768…32767 before its 16 bits are kept; cosinePart
    // and sinePart sign-extend them back. pack(0, 10457) stores 10457 in the high half and 0 in
    // the low.
    auto half = [](float v) { return uint32_t(uint16_t(int16_t(std::clamp(std::lround(v), -32768L, 32767L)))); };
    return int32_t(half(cosine) | (half(sine) << 16));
}
float cosinePart(int32_t word) { return float(int16_t(uint32_t(word) & 0xFFFFu)); }
float sinePart(int32_t word) { return float(int16_t(uint32_t(word) >> 16)); }

// The sine-part amplitude of harmonic n of the standard shapes (0 where absent).
float shapeHarmonic(Wavetable::Preset preset, int n) {
    // Saw falls as 1/n over all harmonics and square as 1/n over odd ones. Triangle falls as 1/n²
    // over odd ones, with signs +, −, + for n = 1, 3, 5. Sine has n = 1 only, and only sine parts
    // are set.
    bool const odd = (n & 1) != 0;
    switch (preset) {
    case Wavetable::Saw: return 10457.0f / float(n);
    case Wavetable::Square: return odd ? 20865.0f / float(n) : 0.0f;
    case Wavetable::Triangle: return odd ? ((n / 2) % 2 == 0 ? 1.0f : -1.0f) * 13317.0f / float(n * n) : 0.0f;
    case Wavetable::Sine: return n == 1 ? 13317.0f : 0.0f;
    default: return 0.0f;
    }
}

// v & (v − 1) clears the lowest set bit, leaving 0 only when one bit was set.
bool isPowerOfTwo(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

Wavetable::Wavetable(Module* parent) : Module(parent) {
    // Only Name is bound to a member; the entries follow the order of kParams.
    void* const storage[] = {nullptr, &name, nullptr};
    initParams(kParams, storage, false);
    // The default list is 32 harmonics × 4 waves plus H and W, 130 words: saw, square, triangle
    // and sine, rendered at once.
    words_.assign(2 + size_t(DefaultHarmonics) * 4, 0);
    words_[0] = DefaultHarmonics;
    words_[1] = 4;
    Preset const shapes[] = {Saw, Square, Triangle, Sine};
    for (int e = 0; e < 4; ++e)
        presetSpectra(e, 1, shapes[e]);
    syncDescriptor();
    update(-1);
}

Wavetable::~Wavetable() { current_.store(nullptr); }

Wavetable* Wavetable::find(Module const* from, int number) {
    // The search starts at the parent. The nearest ancestor with a "Wavetables" list decides, and
    // a missing entry or one of another type gives null without searching further up.
    for (Module* m = from ? from->getParent() : nullptr; m != nullptr; m = m->getParent()) {
        int const at = m->findParameter("Wavetables");
        if (at < 0)
            continue;
        ModuleList const* list = m->getList(at);
        Module* table = list != nullptr ? list->at(number) : nullptr;
        return table != nullptr && table->isType("Wavetable") ? static_cast<Wavetable*>(table) : nullptr;
    }
    return nullptr;
}

void Wavetable::syncDescriptor() {
    ParamValue& descriptor = getParameterValues()[kWaves];
    // words_ may reallocate on any resize, insert, erase or swap, so each of those is followed by
    // this call.
    descriptor.data = words_.data();
    descriptor.count = int32_t(words_.size());
}

void Wavetable::setParameter(int index, ParamValue& value) {
    if (index != kWaves) {
        Module::setParameter(index, value);
        return;
    }
    // value.count carries the index of the element here, not a length.
    int const element = value.count;
    if (element < 0 || element >= 2 + MaxWords) {
        if (!overflowReported_) {
            char message[160];
            std::snprintf(message, sizeof message, "Wavetable \"%s\": \"Waves\" element %d refused (at most %d words)",
                          name.get() ? name.get() : "", element, 2 + MaxWords);
            errorText(message);
        }
        overflowReported_ = true;
        return;
    }
    // Element 0 clears the list, so a list must arrive starting from 0. Later elements may come in
    // any order, with gaps filled by 0, and the refusal report is rearmed.
    if (element == 0) {  // a new list begins
        words_.clear();
        overflowReported_ = false;
    }
    if (size_t(element) >= words_.size())
        words_.resize(size_t(element) + 1, 0);
    words_[size_t(element)] = value.data != nullptr ? *static_cast<int32_t const*>(value.data) : 0;
    syncDescriptor();
    // Nothing is rendered here; that waits for update.
    stale_ = true;
}

bool Wavetable::validate(char* message, int size) const {
    char const* label = name.get() ? name.get() : "";
    if (words_.size() < 2) {
        std::snprintf(message, size_t(size), "Wavetable \"%s\": \"Waves\" needs at least H and W", label);
        return false;
    }
    // Uses int64 so h·w cannot overflow. H = 32 and W = 4 require 2 + 128 = 130 words.
    int64_t const h = words_[0], w = words_[1];
    if (!isPowerOfTwo(h) || h > MaxHarmonics) {
        std::snprintf(message, size_t(size), "Wavetable \"%s\": %lld harmonics refused (a power of two up to %d)",
                      label, static_cast<long long>(h), MaxHarmonics);
        return false;
    }
    if (w < 1 || w > MaxWaves || h * w > MaxWords) {
        std::snprintf(message, size_t(size), "Wavetable \"%s\": %lld waves of %lld harmonics refused (at most %d words)",
                      label, static_cast<long long>(w), static_cast<long long>(h), MaxWords);
        return false;
    }
    if (int64_t(words_.size()) != 2 + h * w) {
        std::snprintf(message, size_t(size), "Wavetable \"%s\": \"Waves\" holds %lld words, %lld expected", label,
                      static_cast<long long>(words_.size()), static_cast<long long>(2 + h * w));
        return false;
    }
    return true;
}

bool Wavetable::update(int) {
    char message[200];
    if (!validate(message, int(sizeof message))) {
        errorText(message);
        // Clearing stale keeps a refused list from being retried until it changes again.
        stale_ = false;  // refused once; the previous rendering stays
        return false;
    }
    int const h = words_[0], w = words_[1];
    auto rendering = std::make_unique<Rendering>();
    rendering->harmonics = h;
    rendering->waves = w;
    // The tables of length t for all W waves sit together from offset t·W, so lengths 2, 4, … 2H
    // tile floats 2W up to 4HW. The first 2W floats stay unused.
    size_t const floats = size_t(4) * size_t(h) * size_t(w);
    // The 16 spare floats cover the shift to a 64-byte boundary: an address 8 bytes past one moves
    // 56 bytes, which is 14 floats.
    rendering->storage.reset(new float[floats + 16]());
    auto const address = reinterpret_cast<uintptr_t>(rendering->storage.get());
    rendering->data = rendering->storage.get() + ((64 - address % 64) % 64) / sizeof(float);

    for (int t = 2 * h; t >= 2; t /= 2) {
        FFT fft(t);
        std::vector<float> buffer(static_cast<size_t>(t));
        for (int e = 0; e < w; ++e) {
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            // A table of length t holds harmonics 1…t/2 only; higher ones are dropped at that
            // length.
            for (int k = 1; k <= t / 2; ++k) {
                int32_t const packed = word(e, k - 1);
                float const a = cosinePart(packed) * WordScale, b = sinePart(packed) * WordScale;
                // At k = t/4 this gives 1 + 0.37² ≈ 1.137.
                float const boost = 1.0f + (1.48f * float(k) / float(t)) * (1.48f * float(k) / float(t));
                if (k == t / 2) {
                    // Half a sample later the cosine part sits on the zero crossings.
                    buffer[1] = 4.0f * b * boost * 1.55f;
                    continue;
                }
                // The factor e^{iπk/t} delays harmonic k by half a sample of a table of length t.
                // buffer[0], the DC term, stays 0.
                std::complex<float> const x = 2.0f * std::complex<float>(a, -b) * boost *
                                              std::polar(1.0f, float(std::numbers::pi) * float(k) / float(t));
                buffer[size_t(2 * k)] = x.real();
                buffer[size_t(2 * k + 1)] = x.imag();
            }
            fft.realInverseUnscaled(buffer.data());
            std::copy(buffer.begin(), buffer.end(), rendering->data + size_t(t) * size_t(w + e));
        }
    }

    Rendering* const published = rendering.get();
    // The old rendering is retired, not freed, since a reader may still hold it.
    if (owned_)
        retired_.push_back(std::move(owned_));
    owned_ = std::move(rendering);
    current_.store(published);
    // No voice inside a block: nobody can hold a replaced rendering any more.
    if (readers_.load() == 0)
        retired_.clear();
    stale_ = false;
    return true;
}

Wavetable::Rendering const* Wavetable::acquire() const {
    // The count is raised before the load, so a reader that update's zero check misses still loads
    // the newly stored pointer. Every acquire needs a release, or retired renderings are never
    // freed.
    readers_.fetch_add(1);
    return current_.load();
}

void Wavetable::release() const { readers_.fetch_sub(1); }

int Wavetable::getNumSpectra() const { return words_.size() >= 2 ? words_[1] : 0; }
int Wavetable::getNumHarmonics() const { return words_.size() >= 2 ? words_[0] : 0; }

namespace {
// Also checks that the word lies inside words_, so a list whose size disagrees with H and W is not
// overrun.
bool inList(std::vector<int32_t> const& words, int wave, int harmonic) {
    return words.size() >= 2 && wave >= 0 && harmonic >= 0 && wave < words[1] && harmonic < words[0] &&
           2 + size_t(wave) * size_t(words[0]) + size_t(harmonic) < words.size();
}
}  // namespace

void Wavetable::getMagPhase(int wave, int harmonic, float& magnitude, float& phase) const {
    magnitude = phase = 0.0f;
    if (!inList(words_, wave, harmonic))
        return;
    int32_t const packed = word(wave, harmonic);
    float const a = cosinePart(packed) * WordScale, b = sinePart(packed) * WordScale;
    // Values are in the words' scale: a cosine part of 6554 alone reads as about 0.1 with phase 0.
    magnitude = std::hypot(a, b);
    phase = std::atan2(b, a);
}

void Wavetable::setMagPhase(int wave, int harmonic, float magnitude, float phase) {
    if (!inList(words_, wave, harmonic))
        return;
    // Rounds and saturates each part: magnitude 0.1 at phase 0 stores 6554 as the cosine part.
    word(wave, harmonic) = pack(magnitude * std::cos(phase) / WordScale, magnitude * std::sin(phase) / WordScale);
    stale_ = true;
}

void Wavetable::presetSpectra(int first, int count, Preset preset) {
    int const waves = getNumSpectra(), h = getNumHarmonics();
    // A list whose size disagrees with H and W is left unchanged.
    if (words_.size() != 2 + size_t(waves) * size_t(h))
        return;
    first = std::clamp(first, 0, waves);
    count = std::clamp(count, 0, waves - first);
    if (count == 0)
        return;
    int const last = first + count - 1;
    switch (preset) {
    // shapeHarmonic gives 0 for Silence, so every word becomes 0.
    case Silence:
    case Saw:
    case Square:
    case Triangle:
    case Sine:
        for (int e = first; e <= last; ++e)
            for (int k = 0; k < h; ++k)
                word(e, k) = pack(0.0f, shapeHarmonic(preset, k + 1));
        break;
    case ZeroPhase:
        for (int e = first; e <= last; ++e)
            for (int k = 0; k < h; ++k)
                word(e, k) = pack(std::hypot(cosinePart(word(e, k)), sinePart(word(e, k))), 0.0f);
        break;
    case Reverse:
        // Swaps waves pairwise from both ends inward; a middle wave stays.
        for (int a = first, b = last; a < b; ++a, --b)
            for (int k = 0; k < h; ++k)
                std::swap(word(a, k), word(b, k));
        break;
    case Interpolate:
    case InterpolateLogMagPhase:
        // The end waves stay, and inner waves get f = (e − first)/(last − first): with first 0 and
        // last 4, wave 1 gets 0.25. With fewer than three waves nothing changes.
        for (int e = first + 1; e < last; ++e) {
            float const f = float(e - first) / float(last - first);
            for (int k = 0; k < h; ++k) {
                std::complex<float> const x(cosinePart(word(first, k)), sinePart(word(first, k)));
                std::complex<float> const y(cosinePart(word(last, k)), sinePart(word(last, k)));
                std::complex<float> z = x + (y - x) * f;
                if (preset == InterpolateLogMagPhase) {
                    // Magnitudes in word units are interpolated in log with an offset of 1e-3,
                    // removed afterwards. The phase difference is wrapped to −π…π, so the phase
                    // takes the shorter way round.
                    float const lx = std::log(std::abs(x) + 1e-3f), ly = std::log(std::abs(y) + 1e-3f);
                    float const px = std::arg(x), py = std::arg(y);
                    float dp = py - px;
                    dp -= 2.0f * float(std::numbers::pi) * std::round(dp / (2.0f * float(std::numbers::pi)));
                    z = std::polar(std::max(0.0f, std::exp(lx + (ly - lx) * f) - 1e-3f), px + dp * f);
                }
                word(e, k) = pack(z.real(), z.imag());
            }
        }
        break;
    }
    stale_ = true;
}

void Wavetable::insertSpectra(int at, int count) {
    int const waves = getNumSpectra(), h = getNumHarmonics();
    if (count <= 0 || words_.size() != 2 + size_t(waves) * size_t(h) || waves + count > MaxWaves ||
        int64_t(waves + count) * h > MaxWords)
        return;
    // at is clamped to 0…W, and the inserted waves are silent.
    at = std::clamp(at, 0, waves);
    words_.insert(words_.begin() + 2 + ptrdiff_t(at) * h, size_t(count) * size_t(h), 0);
    words_[1] = waves + count;
    syncDescriptor();
    stale_ = true;
}

void Wavetable::deleteSpectra(int at, int count) {
    int const waves = getNumSpectra(), h = getNumHarmonics();
    if (words_.size() != 2 + size_t(waves) * size_t(h) || at < 0 || at >= waves)
        return;
    // With 3 waves, at 0 and count 5, the count becomes min(3, 2) = 2.
    count = std::clamp(count, 0, std::min(waves - at, waves - 1));  // one wave always stays
    if (count == 0)
        return;
    auto const from = words_.begin() + 2 + ptrdiff_t(at) * h;
    words_.erase(from, from + ptrdiff_t(count) * h);
    words_[1] = waves - count;
    syncDescriptor();
    stale_ = true;
}

void Wavetable::resizeSpectra(int harmonics) {
    int const waves = getNumSpectra(), h = getNumHarmonics();
    if (!isPowerOfTwo(harmonics) || harmonics > MaxHarmonics || int64_t(harmonics) * waves > MaxWords ||
        words_.size() != 2 + size_t(waves) * size_t(h))
        return;
    std::vector<int32_t> resized(2 + size_t(waves) * size_t(harmonics), 0);
    resized[0] = harmonics;
    resized[1] = waves;
    // Keeps the lowest min(h, harmonics) harmonics of each wave; new ones are zero.
    for (int e = 0; e < waves; ++e)
        for (int k = 0; k < std::min(h, harmonics); ++k)
            resized[2 + size_t(e) * size_t(harmonics) + size_t(k)] = word(e, k);
    words_.swap(resized);
    syncDescriptor();
    stale_ = true;
}

}  // namespace tarvo
