/*
 * Builds two tube transfer tables from a voicing when the amplifier is constructed, then runs a
 * per-sample chain of input shelves, two or three tube stages, a tone stack and a push-pull power
 * stage. init derives the fixed filter coefficients from the sample period and resets the state.
 * setParameter clamps a control and recomputes the values derived from the five controls. render
 * works on a local copy of the state and stores it back at the end of each block, so init must run
 * before the first render.
 */
#include "engine/dsp/effects/drive/TubeAmp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/effects/drive/TableLookup.h"

namespace tarvo {
namespace {

constexpr double TwoPi = 2.0 * std::numbers::pi;
constexpr float GridLimit = 2.0f;    // grid conduction starts here
constexpr float SagFloor = -8.0f;
constexpr float FeedbackMix = -0.99f;
constexpr float PushPullBias = 1.3f;

// Above 30, log1p(exp(z)) equals z to float precision, so z is returned directly and exp is not
// evaluated for large arguments.
double softplus(double z) { return z > 30.0 ? z : std::log1p(std::exp(z)); }

// Point i holds the curve at (i − 333.333)/33.3: i = 0 gives −10.01 and i = 3666 gives 100.08.
void fill(std::vector<float>& table, TubeCurve const& curve) {
    table.resize(TubeAmp::TablePoints);
    for (int i = 0; i < TubeAmp::TablePoints; ++i)
        table[size_t(i)] = TubeAmp::plateCurve(curve, (i - double(TubeAmp::TableOffset)) / double(TubeAmp::TableScale));
}

}  // namespace

// slope0 is F′(0): the logistic derivative of the softplus at 0 times 1/(1 + c0/C)², the
// derivative of the compression. Dividing by it makes the result exactly 0 at v = 0 with slope
// curve.slope there.
float TubeAmp::plateCurve(TubeCurve const& curve, double v) {
    double const k = curve.knee, v0 = curve.cutoff, C = curve.ceiling;
    auto F = [&](double x) {
        double const c = softplus(k * (x - v0)) / k;
        return c / (1.0 + c / C);
    };
    double const c0 = softplus(-k * v0) / k;
    double const slope0 = (1.0 / (1.0 + std::exp(k * v0))) / ((1.0 + c0 / C) * (1.0 + c0 / C));
    return float(curve.slope * (F(v) - F(0.0)) / slope0);
}

TubeAmp::TubeAmp(TubeVoicing const& voicing) : voicing_(voicing) {
    fill(tableA_, voicing_.stageA);
    fill(tableB_, voicing_.stageB);
}

// Inputs outside −10.01…100.08 read the end points, because lookupLinear clamps the position.
float TubeAmp::tube(std::vector<float> const& table, float v) const {
    return lookupLinear(table.data(), TablePoints, TableScale * v + TableOffset);
}

void TubeAmp::init(float samplePeriod) {
    T_ = samplePeriod;
    double const T = samplePeriod;
    TubeVoicing const& v = voicing_;
    cInput_ = lambda(v.inputShelfHz * T);
    cSecond_ = lambda(v.secondShelfHz * T);
    cDrive_ = lambda(v.driveLowPassHz * T);
    // The stage DC, tone DC, tracker and output blocker coefficients are 2π·f·T rather than λ. For
    // example, 5 Hz at T = 1/176400 gives about 1.78e-4.
    cStageDc_ = float(TwoPi * v.stageDcHz * T);
    cCathode_ = lambda(v.cathodeHz * T);
    cGrid_ = lambda(v.gridBiasHz * T);
    cGridLowPass_ = lambda(v.gridLowPassHz * T);
    // The tone low-pass coefficient is f·T, capped at 1.
    cToneLowPass_ = float(std::min(1.0, v.toneLowPassHz * T));
    cTreble_ = lambda(v.trebleHz * T);
    cToneDc_ = float(TwoPi * v.toneDcHz * T);
    cFeedback_ = lambda(v.feedbackLowPassHz * T);
    cBiasSag_ = lambda(v.biasSagHz * T);
    cTracker_ = float(TwoPi * v.trackerHz * T);
    cSag_ = lambda(v.sagHz * T);
    cDcBlock_ = float(TwoPi * v.dcBlockHz * T);
    st_ = State{};
    // z1 and z0 start at 1, their value when neither half conducts. With d = 0 the push-pull
    // output then starts at tanh(1.3) − tanh(1.3) = 0.
    st_.z1 = st_.z0 = 1.0f;
    updateDerived();
}

// Indices outside 0…4 are ignored. Index 0 is gain, then bass, mid and treble, and 4 is volume.
void TubeAmp::setParameter(int index, float value) {
    if (index < 0 || index >= 5)
        return;
    params_[index] = std::clamp(value, 0.0f, 1.0f);
    updateDerived();
}

void TubeAmp::updateDerived() {
    double const T = T_;
    double const g = params_[0], b = params_[1], m = params_[2], t = params_[3], vol = params_[4];
    // The blend low-pass corner is 3200 Hz at g = 0, 825 Hz at g = 0.5 and 1200 Hz at g = 1.
    cGain_ = lambda(T * ((5500.0 * g - 7500.0) * g + 3200.0));
    // β is continuous at g = 0.2, where (10 − 5)·0.2 = 1. At g = 0.1 it is 0.75.
    double const beta = g > 0.2 ? 1.0 : (10.0 - 25.0 * g) * g;
    beta_ = float(beta);
    // δ is 0 at g = 1, so only the direct path remains. At g = 0.5 it is −0.745, which subtracts
    // part of the low-pass.
    delta_ = float((g * g * g - 1.0) * 0.56 * g + g - beta);
    // With bassScale 250 at T = 1/176400, k is about 0.0267 at Bass 0 and 0.0082 at Bass 1.
    bassK_ = float(std::min(1.0, voicing_.bassScale * T / (0.119 * b + 0.053)));
    bassW_ = float(0.3 + 0.7 * b);
    midW_ = float(0.05 + 0.45 * m);
    trebleW_ = float((1.0 - 0.45 * m) * (t + 1.0) * 0.45 * t);
    volume_ = float(vol * vol);
}

void TubeAmp::render(float* samples, int n) {
    TubeVoicing const& v = voicing_;
    State s = st_;
    bool const toneBetween = v.tone == TubeVoicing::ToneBetweenStages;
    // Stage B's DC tracker is tied to the bass integrator, so raising Bass also lowers its corner.
    float const dcBCoef = 0.12f * bassK_;
    // The three bands are the integrated bass, mid = treble split − bass, and top = low-pass −
    // treble split.
    auto toneStack = [&](float y) {
        s.lp += cToneLowPass_ * (y - s.lp);
        s.bass += bassK_ * (s.lp - s.bass);
        s.treble += cTreble_ * (s.lp - s.treble);
        float const out =
            (s.bass * bassW_ + (s.treble - s.bass) * midW_ + (s.lp - s.treble) * trebleW_) * volume_;
        s.toneDc += cToneDc_ * (out - s.toneDc);
        return out - s.toneDc;
    };
    for (int i = 0; i < n; ++i) {
        float const x = samples[i];
        // 1. Input shelves and the gain blend.
        s.m += cInput_ * (-x - s.m);
        float a = -x - v.inputShelfDepth * s.m;
        s.p += cSecond_ * (a - s.p);
        a -= v.secondShelfDepth * s.p;
        s.o += cGain_ * (a - s.o);
        s.q += cDrive_ * ((s.o * delta_ + a * beta_) * v.driveGain - s.q);
        // 2. Stage A.
        float const ta = tube(tableA_, s.q);
        float const k1 = ta - s.dcA;
        s.dcA += cStageDc_ * k1;
        s.r += cCathode_ * (k1 - s.r);
        float p = (k1 - v.cathodeDepth * s.r) * v.stageGain;
        if (toneBetween)
            p = toneStack(p);
        // The grid bias follows p capped at 2, and the next grid follows p + 2·u. Peaks above 2
        // therefore shift the operating point upward.
        s.u += cGrid_ * (std::min(p, GridLimit) - s.u);
        s.s += cGridLowPass_ * (p - s.s + 2.0f * s.u);
        // 3. Stage B (and the third stage).
        float const tb = tube(tableB_, s.s);
        float stage = tb - s.dcB;
        s.dcB += dcBCoef * stage;
        // The third stage reuses table B and the stage A DC coefficient, not the bass-linked one.
        if (v.tubeStages > 2) {
            float const p3 = stage * v.thirdStageGain;
            s.u3 += cGrid_ * (std::min(p3, GridLimit) - s.u3);
            s.s3 += cGridLowPass_ * (p3 - s.s3 + 2.0f * s.u3);
            float const t3 = tube(tableB_, s.s3);
            stage = t3 - s.dc3;
            s.dc3 += cStageDc_ * stage;
        }
        // 4. Tone stack after the stages.
        float const toned = toneBetween ? stage * volume_ : toneStack(stage);
        // 5. Power stage with feedback, bias sag and push-pull.
        s.fbLow += cFeedback_ * (s.previousOut - s.fbLow);
        // y + (−0.99)(y − LP) equals 0.01·y + 0.99·LP, so the feedback is mostly the 400 Hz
        // low-passed output.
        float const fb = -v.feedback * (s.previousOut + FeedbackMix * (s.previousOut - s.fbLow));
        float const hNow = toned * v.powerGain + fb;
        // h is the sum of this sample's and the previous sample's power input.
        float const h = hNow + s.previousH;
        s.previousH = hNow;
        s.biasSag += cBiasSag_ * (std::min(4.0f * h, GridLimit) - s.biasSag);
        float const splitter = 4.0f * std::tanh(2.0f * s.biasSag + 4.0f * h);
        s.tracker += cTracker_ * (splitter - s.tracker);
        float const d = splitter - s.tracker;
        // The target stays 1 while d ≤ 1 and drops by 0.5 for each unit beyond it: d = 3 gives 0,
        // and the floor of −8 is reached at d = 19.
        float const z1Target = std::clamp(1.0f - 0.5f * std::max(0.0f, d - 1.0f), SagFloor, 1.0f);
        float const z0Target = std::clamp(1.0f - 0.5f * std::max(0.0f, -d - 1.0f), SagFloor, 1.0f);
        s.z1 += cSag_ * (z1Target - s.z1);
        s.z0 += cSag_ * (z0Target - s.z0);
        float const pushPull = std::tanh(PushPullBias * s.z1 + d) - std::tanh(PushPullBias * s.z0 - d);
        s.dcOut += cDcBlock_ * (pushPull - s.dcOut);
        float const y = pushPull - s.dcOut;
        s.previousOut = y;
        samples[i] = y;
    }
    // Every state except z1 and z0 goes through flush before the copy is stored.
    float* const all[] = {&s.m,    &s.p,      &s.o,      &s.q,           &s.dcA,       &s.r,       &s.u,
                          &s.s,    &s.dcB,    &s.s3,     &s.u3,          &s.dc3,       &s.lp,      &s.bass,
                          &s.treble, &s.toneDc, &s.fbLow, &s.previousOut, &s.previousH, &s.biasSag, &s.tracker,
                          &s.dcOut};
    for (float* state : all)
        flush(*state);
    st_ = s;
}

}  // namespace tarvo
