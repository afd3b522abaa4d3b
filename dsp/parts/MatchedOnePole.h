#pragma once

#include <cmath>

#include "dsp/parts/OnePoleHornFilters.h"

// First-order low-pass sections y = b0 x + b1 x[-1] - a1 y[-1] whose
// magnitude follows the analog one-pole 1 / (1 + s / wc) at every sample
// rate. A digital first-order section's squared magnitude is
// (1 - A phi) / (1 - B phi) in phi = sin^2(pi f / fs); the design matches it to
// the analog 1 / (1 + (f / fc)^2) at DC and at two frequencies of the top
// octaves (6 and 15 kHz, nearer DC at rates too low for them). Between 1 and
// 16 kHz it then stays within 0.1 dB of the analog prototype from 44.1 kHz
// up, where the bilinear transform would sag by several dB near 16 kHz and a
// pole-matched design with a Nyquist-matched zero by 0.9 dB.

struct FirstOrderCoefficients {
    float b0 = 1.0f;  // open: the input passes unchanged
    float b1 = 0.0f;
    float a1 = 0.0f;
};

// Set-up only (square roots, double precision). Cutoffs above 10 MHz (less
// than 1e-5 dB below 15 kHz) give the open section exactly.
inline FirstOrderCoefficients matchedLowPass(double cutoffHz, double sampleRate)
{
    if (!(cutoffHz < 1.0e7))
        return {};
    const double high = std::fmin(15000.0, 0.34 * sampleRate);
    const double match[2] = {0.4 * high, high};
    double phi[2], gain[2];
    for (int k = 0; k < 2; ++k) {
        const double s = std::sin(M_PI * match[k] / sampleRate);
        phi[k] = s * s;
        const double r = match[k] / cutoffHz;
        gain[k] = 1.0 / (1.0 + r * r);
    }
    // 1 - A phi_k = G_k (1 - B phi_k) for k = 0, 1.
    const double det = phi[1] * phi[0] * (gain[0] - gain[1]);
    const double a = ((1.0 - gain[1]) * gain[0] * phi[0] - (1.0 - gain[0]) * gain[1] * phi[1]) / det;
    const double b = (phi[0] * (1.0 - gain[1]) - phi[1] * (1.0 - gain[0])) / det;
    // Denominator (1 + a1)^2 - 4 a1 phi, numerator (b0 + b1)^2 - 4 b0 b1 phi,
    // unity gain at DC, the stable pole and the minimum-phase zero; written
    // so that nothing cancels as the cutoff grows and a, b vanish.
    const double a1 = b / ((1.0 + std::sqrt(1.0 - b)) * (1.0 + std::sqrt(1.0 - b)));
    const double sum = 1.0 + a1;
    const double b1 = sum * a / (2.0 * (1.0 + std::sqrt(1.0 - a)));
    return {static_cast<float>(sum - b1), static_cast<float>(b1), static_cast<float>(a1)};
}

// The memories of one section.
struct FirstOrderSection {
    float x1 = 0.0f;
    float y1 = 0.0f;

    float process(float x, const FirstOrderCoefficients& c)
    {
        const float y = c.b0 * x + c.b1 * x1 - c.a1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    void clearSignal() { *this = FirstOrderSection{}; }

    bool isFinite() const { return std::isfinite(x1) && std::isfinite(y1); }
};

// How many samples the section runs ahead of the analog one-pole at
// cutoffHz: the difference of their group delays at DC. Matched in
// magnitude, the section's phase is nearly the prototype's advanced by a
// fixed time, a third of a sample or a little more; what is left over 1 to
// 16 kHz once that is taken back is 1 us at 44.1 kHz and less at higher
// rates.
inline double leadOverAnalog(const FirstOrderCoefficients& c, double cutoffHz, double sampleRate)
{
    const double b0 = c.b0, b1 = c.b1, a1 = c.a1;
    return sampleRate / (2.0 * M_PI * cutoffHz) - (b1 / (b0 + b1) - a1 / (1.0 + a1));
}

// A low-pass at one cutoff frequency: the horn's wall reflections, as dull as
// the classic design's.
// Its input read lead() samples later, it sounds like the analog one-pole
// in time as well, so the reflections comb with the direct sound alike at
// every rate.
class MatchedReflectionFilter {
public:
    explicit MatchedReflectionFilter(float cutoffHz = OnePoleReflectionFilter::kCornerHz) : cutoff_(cutoffHz)
    {
        setSampleRate(48000.0f);
    }

    void setSampleRate(float rate)
    {
        sampleRate_ = rate;
        design();
    }

    void setCutoff(float hz)
    {
        cutoff_ = hz;
        design();
    }

    float lead() const { return lead_; }

    void reset() { section_.clearSignal(); }
    void clearSignal() { section_.clearSignal(); }
    bool isFinite() const { return section_.isFinite(); }

    float process(float x) { return section_.process(x, coefficients_); }

private:
    FirstOrderCoefficients coefficients_;
    FirstOrderSection section_;
    float cutoff_;
    float sampleRate_ = 48000.0f;
    float lead_ = 0.0f;

    void design()
    {
        coefficients_ = matchedLowPass(cutoff_, sampleRate_);
        // Under 0.41 samples at every rate up to 100 MHz. Far above, single
        // precision puts the pole on 1 and the estimate means nothing (or is
        // not a number): held within a sample, the taps stay in the line.
        const double lead = leadOverAnalog(coefficients_, cutoff_, sampleRate_);
        lead_ = lead > 0.0 ? static_cast<float>(lead < 1.0 ? lead : 1.0) : 0.0f;
    }
};
