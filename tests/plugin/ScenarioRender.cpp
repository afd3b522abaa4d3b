// Renders one fixed, demanding scenario through a plug-in's LV2 interface
// (classic or studio) and writes the two outputs as raw 32-bit floats, or
// compares two such renders. Used to check that builds for different
// processors, and the code paths of one build, agree.
//
//   scenario_render classic|studio OUT.raw [CODE-PATH]
//   scenario_render --compare [--identical] A.raw B.raw
//
// CODE-PATH is one of the library's paths (plugin/CodePath.h), the baseline
// by default; on a processor that cannot run it the renderer writes nothing
// and exits with kCannotRun. --identical demands the same bits.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/Lv2Harness.h"

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
constexpr std::size_t kSeconds = 8;

// Largest difference allowed between two builds, relative to the peak
// output. Fused multiply-adds round once where separate operations round
// twice: half an ulp (6e-8) per operation. The crossover's feedback carries
// such errors along for a few hundred samples and the delay lines' cubic
// interpolation turns a last-bit difference in the rotor phase into a
// difference of the signal's slope times that phase error. Measured
// differences stay near 1e-6 of the peak; 1e-4 leaves room for that and
// still fails on any real change of the arithmetic (a wrong branch, a
// missing term, a misplaced sample), which shows up at 1e-2 or more.
constexpr double kRelativeBound = 1e-4;

constexpr int kCannotRun = 77;

template <class Kind>
std::vector<float> render()
{
    Lv2HarnessOf<Kind> h(kRate, kBlock);
    h.control("doppler") = 0.75f;
    h.control("reflections") = 1.0f;
    h.control("angleFilter") = 1.0f;
    h.control("rampCurve") = 0.5f;
    h.control("switchDelay") = 0.05f;
    h.control("stopMode") = 1.0f;
    h.control("hornStopAngle") = 135.0f;
    h.control("drumStopAngle") = 300.0f;
    h.control("radius") = 0.25f;
    h.activate();

    uint32_t state = 12345u;
    std::vector<float> out;
    const std::size_t blocks = kSeconds * static_cast<std::size_t>(kRate) / kBlock;
    for (std::size_t b = 0; b < blocks; ++b) {
        const double t = static_cast<double>(b * kBlock) / kRate;
        h.control("speed") = t < 1.0 ? 1.0f : t < 3.5 ? 2.0f : t < 6.0 ? 0.0f : 2.0f;
        h.control("level") = t < 2.0 ? 0.0f : -3.0f;
        for (uint32_t n = 0; n < kBlock; ++n) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            h.input[n] = 0.5f * (static_cast<float>(state) / 4294967296.0f - 0.5f);
        }
        h.run(kBlock);
        for (uint32_t n = 0; n < kBlock; ++n) {
            out.push_back(h.out1[n]);
            out.push_back(h.out2[n]);
        }
    }
    return out;
}

bool readAll(const char* path, std::vector<float>& data)
{
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    std::fseek(f, 0, SEEK_END);
    const long bytes = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    data.resize(static_cast<std::size_t>(bytes) / sizeof(float));
    const bool ok = std::fread(data.data(), sizeof(float), data.size(), f) == data.size();
    std::fclose(f);
    return ok;
}

int compare(const char* a, const char* b, bool bitForBit)
{
    std::vector<float> x, y;
    if (!readAll(a, x) || !readAll(b, y) || x.empty()) {
        std::fprintf(stderr, "cannot read %s or %s\n", a, b);
        return 2;
    }
    if (x.size() != y.size()) {
        std::fprintf(stderr, "lengths differ: %zu and %zu samples\n", x.size(), y.size());
        return 1;
    }
    double peak = 0.0, worst = 0.0, squares = 0.0;
    std::size_t worstAt = 0, identical = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
            std::fprintf(stderr, "non-finite sample at %zu\n", i);
            return 1;
        }
        peak = std::max(peak, static_cast<double>(std::fabs(x[i])));
        const double d = std::fabs(static_cast<double>(x[i]) - y[i]);
        squares += d * d;
        identical += x[i] == y[i];
        if (d > worst) {
            worst = d;
            worstAt = i;
        }
    }
    std::printf("samples %zu, bit-identical %.1f %%, peak %.4f, largest difference %.3g (%.3g of peak) at "
                "frame %zu, rms difference %.3g, bound %.3g of peak\n",
                x.size(), 100.0 * identical / x.size(), peak, worst, worst / peak, worstAt / 2,
                std::sqrt(squares / x.size()), kRelativeBound);
    if (peak < 0.05) {
        std::fprintf(stderr, "render is nearly silent\n");
        return 1;
    }
    if (bitForBit)
        return std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0 ? 0 : 1;
    return worst <= kRelativeBound * peak ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--compare") == 0)
        return compare(argv[2], argv[3], false);
    if (argc == 5 && std::strcmp(argv[1], "--compare") == 0 && std::strcmp(argv[2], "--identical") == 0)
        return compare(argv[3], argv[4], true);
    CodePath path = CodePath::Baseline;
    bool pathKnown = argc == 3;
    for (CodePath p : kCodePaths)
        if (argc == 4 && std::strcmp(argv[3], codePathName(p)) == 0) {
            path = p;
            pathKnown = true;
        }
    if (pathKnown && !processorRuns(path)) {
        std::fprintf(stderr, "this processor cannot run the %s code path, which needs %s\n", codePathName(path),
                     codePathNeeds(path));
        return kCannotRun;
    }
    // The plug-in by its short name, from the list of the bundle's plug-ins.
    std::vector<float> out;
    bool found = false;
    std::string names;
    const auto pick = [&]<class Kind>() {
        names += (names.empty() ? "" : "|") + std::string(Kind::name);
        if (pathKnown && std::strcmp(argv[1], Kind::name) == 0) {
            out = withCodePath<Kind>(path, []<class OnPath>() { return render<OnPath>(); });
            found = true;
        }
    };
#define ROTARY_SCENARIO_PLUGIN(design, ports, id, nick, uri, name, label, library, summary) \
    pick.template operator()<KindOf<design>>();
    ROTARY_PLUGIN_LIST(ROTARY_SCENARIO_PLUGIN, ROTARY_NOTHING)
#undef ROTARY_SCENARIO_PLUGIN
    if (!found) {
        std::string paths;
        for (CodePath p : kCodePaths)
            paths += (paths.empty() ? "" : "|") + std::string(codePathName(p));
        std::fprintf(stderr, "usage: %s %s OUT.raw [%s] | --compare [--identical] A.raw B.raw\n", argv[0],
                     names.c_str(), paths.c_str());
        return 2;
    }
    FILE* f = std::fopen(argv[2], "wb");
    if (f == nullptr || std::fwrite(out.data(), sizeof(float), out.size(), f) != out.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 2;
    }
    std::fclose(f);
    return 0;
}
