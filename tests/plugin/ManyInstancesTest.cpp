// Instances share nothing that changes: 64 of them driven from 8 threads at
// once, each instance created, run and destroyed on one thread, sound exactly
// as the same instances run one after the other, for each plug-in. Built
// under ThreadSanitizer too, which also reports any unsynchronised sharing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/EveryPlugin.h"
#include "tests/support/Lv2Harness.h"
#include "tests/support/Noise.h"

namespace {

constexpr int kInstances = 64;
constexpr int kThreads = 8;
constexpr int kBlocks = 40;

const double kRates[] = {8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0};

uint32_t blockLength(int instance, int block)
{
    return 1 + static_cast<uint32_t>((instance * 131 + block * 977) % 1024);
}

// One instance with settings, signal, block sizes and control moves of its
// own, from instantiate to cleanup; keeps both outputs of every block.
template <class Harness>
class Player {
public:
    explicit Player(int instance) : i(instance), rate(kRates[instance % 9]), h(rate, 2048), noise(12345u + instance)
    {
        if (h.handle == nullptr)
            return;
        h.control("speed") = static_cast<float>(i % 3);
        h.control("reflections") = static_cast<float>(i / 3 % 2);
        h.control("angleFilter") = static_cast<float>(i % 5) * 0.25f;
        h.control("doppler") = static_cast<float>(i % 4) * 0.25f;
        h.control("stopMode") = static_cast<float>(i / 2 % 2);
        h.control("hornStopAngle") = static_cast<float>(i * 37 % 360);
        h.control("rampCurve") = static_cast<float>(i % 7) / 6.0f;
        h.control("crossover") = 200.0f + 30.0f * static_cast<float>(i);
        h.activate();
    }

    bool ok() const { return h.handle != nullptr; }

    void play(int b)
    {
        if (b % 10 == 9)
            h.control("speed") = static_cast<float>((i + b / 10) % 3);
        h.control("level") = -20.0f + static_cast<float>((i + b) % 30);
        const uint32_t n = blockLength(i, b);
        for (uint32_t k = 0; k < n; ++k, ++t) {
            const double tone = 0.5 * std::sin(2.0 * M_PI * (300.0 + 40.0 * i) * static_cast<double>(t) / rate);
            h.input[k] = static_cast<float>(tone) + noise.bipolar() * 0.125f;
        }
        if (i % 8 == 5 && b == 20)
            h.input[n / 2] = std::numeric_limits<float>::quiet_NaN();  // recovery runs in parallel too
        h.run(n);
        out.insert(out.end(), h.out1.begin(), h.out1.begin() + n);
        out.insert(out.end(), h.out2.begin(), h.out2.begin() + n);
    }

    std::vector<float> out;

private:
    int i;
    double rate;
    Harness h;
    Noise noise;
    uint64_t t = 0;
};

template <class Kind>
class ManyInstances : public EachPlugin<Kind> {};
TYPED_TEST_SUITE(ManyInstances, EveryPlugin, PluginNames);

}  // namespace

TYPED_TEST(ManyInstances, ThreadsSoundExactlyAsOneAtATime)
{
    using Player = ::Player<typename TestFixture::Harness>;
    std::vector<std::vector<float>> alone(kInstances);
    for (int i = 0; i < kInstances; ++i) {
        Player p(i);
        ASSERT_TRUE(p.ok()) << i;
        for (int b = 0; b < kBlocks; ++b)
            p.play(b);
        alone[i] = std::move(p.out);
    }

    // Each thread creates its eight instances and runs them block by block
    // in turn, so all 64 live and play at the same time.
    std::vector<std::vector<float>> together(kInstances);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &together] {
            std::vector<std::unique_ptr<Player>> mine;
            for (int i = t; i < kInstances; i += kThreads)
                mine.push_back(std::make_unique<Player>(i));
            for (int b = 0; b < kBlocks; ++b)
                for (auto& p : mine)
                    p->play(b);
            for (std::size_t k = 0; k < mine.size(); ++k)
                together[t + kThreads * k] = std::move(mine[k]->out);
        });
    for (std::thread& t : threads)
        t.join();

    for (int i = 0; i < kInstances; ++i) {
        ASSERT_EQ(together[i].size(), alone[i].size()) << i;
        EXPECT_EQ(std::memcmp(together[i].data(), alone[i].data(), alone[i].size() * sizeof(float)), 0)
            << "instance " << i;
    }
}

TEST(ManyStudioInstances, InstancesAtOneRateReadOneAngleTableBuiltOnceWhenStartedTogether)
{
    // Instantiated from 8 threads at once, at two rates: the horn's filters
    // of every instance at a rate read one table, the one that rate designs.
    using Harness = Lv2HarnessOf<KindOf<StudioDesign>>;
    const double rates[] = {48000.0, 44100.0};
    std::vector<std::unique_ptr<Harness>> instances(kInstances);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &rates, &instances] {
            for (int i = t; i < kInstances; i += kThreads)
                instances[i] = std::make_unique<Harness>(rates[i % 2]);
        });
    for (std::thread& t : threads)
        t.join();

    for (int r = 0; r < 2; ++r) {
        ASSERT_NE(instances[r]->handle, nullptr);
        const MatchedAngleFilter::Table& table = instances[r]->engine().hornVoice.angleFilter(0).table();
        const MatchedAngleFilter::Table designed = MatchedAngleFilter::design(static_cast<float>(rates[r]));
        EXPECT_EQ(std::memcmp(table.data(), designed.data(), sizeof designed), 0) << rates[r];
        for (int i = r; i < kInstances; i += 2) {
            ASSERT_NE(instances[i]->handle, nullptr) << i;
            for (int mic = 0; mic < 2; ++mic)
                EXPECT_EQ(&instances[i]->engine().hornVoice.angleFilter(mic).table(), &table) << i << " mic " << mic;
        }
    }
    EXPECT_NE(&instances[0]->engine().hornVoice.angleFilter(0).table(),
              &instances[1]->engine().hornVoice.angleFilter(0).table());
}
