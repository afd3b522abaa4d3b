#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "dsp/core/Physics.h"
#include "dsp/parts/MatchedOnePole.h"
#include "dsp/parts/OnePoleHornFilters.h"

// The horn's direction-dependent low-pass for one microphone. Its cutoff
// follows u = (1 - cos(angle)) * amount in [0, 2]: open (infinite) facing the
// microphone, near 2 kHz facing away at full amount. The cutoff law keeps the
// darkening of the classic blended one-pole as it sounds at 48 kHz: its
// coefficient alpha(u) = 1 + u (c - 1) / 2, c = w / (w + 1), w = 2 pi 2000 Hz /
// 48 kHz, gives |H|^2 = 1 / (1 + 4 (1 - alpha) phi / alpha^2), and fc(u) is
// the analog corner closest to that over 1 to 16 kHz (least largest dB
// difference: 0.4 dB side-on, 0.7 dB facing away). Reading alpha as a
// backward-Euler pole, fc = 48 kHz / (2 pi) * alpha / (1 - alpha), would miss
// it by up to 1.9 dB. Designed for the actual rate, the darkening is then the
// same at every rate. The coefficients over u are tabulated at set-up and
// read per sample with linear interpolation between entries; the table
// depends on the rate alone, so filters at one rate share it.
class MatchedAngleFilter {
public:
    static constexpr int kSegments = 64;  // entries at u = 2 i / kSegments

    using Table = std::array<FirstOrderCoefficients, kSegments + 1>;

    MatchedAngleFilter() { setSampleRate(48000.0f); }

    // May allocate (a table of its own, past the shared ones) and so throw
    // std::bad_alloc.
    void setSampleRate(float rate)
    {
        if (table_ != nullptr && rate == rate_)
            return;
        rate_ = rate;
        own_.reset();
        table_ = sharedTable(rate);
        if (table_ == nullptr) {
            own_ = std::make_shared<const Table>(design(rate));
            table_ = own_.get();
        }
    }

    // The coefficients at each entry, designed for the rate.
    static Table design(float rate)
    {
        const std::array<double, kSegments + 1>& fc = entryCutoffs();
        Table t;
        for (int i = 0; i <= kSegments; ++i)
            t[i] = matchedLowPass(fc[i], rate);
        return t;
    }

    const Table& table() const { return *table_; }

    // Set-up only: a golden-section search over log fc (the largest
    // difference is unimodal in fc, each frequency's being monotonic).
    static double cutoffHz(double u)
    {
        if (!(u > 0.0))
            return HUGE_VAL;
        const double w = physics::radiansPerTurn<double> * OnePoleAngleFilter::kCornerHz / 48000.0;
        const double alpha = 1.0 + u * (w / (w + 1.0) - 1.0) * 0.5;
        const double k = 4.0 * (1.0 - alpha) / (alpha * alpha);
        auto worst = [k](double logFc) {
            const double fc = std::exp(logFc);
            double m = 0.0;
            for (double f = 1000.0; f <= 16000.0; f += 1000.0) {
                const double s = std::sin(M_PI * f / 48000.0);
                m = std::fmax(m, std::fabs(std::log((1.0 + k * s * s) / (1.0 + (f / fc) * (f / fc)))));
            }
            return m;
        };
        const double shrink = 0.6180339887498949;
        double lo = std::log(100.0), hi = std::log(1.0e7);
        double a = hi - shrink * (hi - lo), b = lo + shrink * (hi - lo);
        double wa = worst(a), wb = worst(b);
        for (int i = 0; i < 48; ++i) {
            if (wa < wb) {
                hi = b;
                b = a;
                wb = wa;
                a = hi - shrink * (hi - lo);
                wa = worst(a);
            } else {
                lo = a;
                a = b;
                wa = wb;
                b = lo + shrink * (hi - lo);
                wb = worst(b);
            }
        }
        return std::exp(0.5 * (lo + hi));
    }

    using Coefficients = FirstOrderCoefficients;

    // No branch, and inlined into the loop over a span's directions.
    [[gnu::always_inline]] inline Coefficients coefficients(float u) const
    {
        float position = u * (0.5f * kSegments);
        // Within the table, whatever u.
        position = position < 0.0f ? 0.0f : (position > kSegments ? static_cast<float>(kSegments) : position);
        int32_t i = static_cast<int32_t>(position);
        i = i < kSegments ? i : kSegments - 1;
        const float f = position - static_cast<float>(i);
        const FirstOrderCoefficients& p = (*table_)[i];
        const FirstOrderCoefficients& q = (*table_)[i + 1];
        return {p.b0 + f * (q.b0 - p.b0), p.b1 + f * (q.b1 - p.b1), p.a1 + f * (q.a1 - p.a1)};
    }

    float process(float x, const Coefficients& c) { return section_.process(x, c); }

    // The filter switched off: the signal passes unchanged and both memories
    // follow it, so switching on continues from a filter at rest on the
    // current sample (unity gain at DC) without a jump.
    float pass(float x)
    {
        section_.x1 = x;
        section_.y1 = x;
        return x;
    }

    void reset() { section_.clearSignal(); }
    void clearSignal() { section_.clearSignal(); }
    bool isFinite() const { return section_.isFinite(); }

private:
    FirstOrderSection section_;
    const Table* table_ = nullptr;
    float rate_ = 0.0f;
    std::shared_ptr<const Table> own_;  // only past kSharedRates

    // Hosts run at a handful of rates: the table of each of the first
    // kSharedRates rates asked for is designed by the first filter at it and
    // kept for the process, every filter at that rate reading the same one.
    // Found and filled under a lock, at set-up only; a table is never
    // written again once handed out. nullptr once all are taken.
    static constexpr std::size_t kSharedRates = 16;
    static const Table* sharedTable(float rate)
    {
        struct Entry {
            float rate;
            Table table;
        };
        static std::mutex lock;
        static std::array<Entry, kSharedRates> entries;
        static std::size_t used = 0;
        const std::lock_guard<std::mutex> hold(lock);
        for (std::size_t e = 0; e < used; ++e)
            if (entries[e].rate == rate)
                return &entries[e].table;
        if (used == kSharedRates)
            return nullptr;
        entries[used] = {rate, design(rate)};
        return &entries[used++].table;
    }

    // The entries' corners do not depend on the rate: searched once, on the
    // first design, instead of on every instance's every rate (the searches
    // took milliseconds).
    static const std::array<double, kSegments + 1>& entryCutoffs()
    {
        static const std::array<double, kSegments + 1> fc = [] {
            std::array<double, kSegments + 1> c{};
            for (int i = 0; i <= kSegments; ++i)
                c[i] = cutoffHz(2.0 * i / kSegments);
            return c;
        }();
        return fc;
    }
};
