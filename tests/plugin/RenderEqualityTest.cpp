// Every optimisation must leave the rendered bits as they are: the scenario's
// output is compared, second by second, with checksums stored in the tree,
// one set per processor. Those of AArch64 hold for the compiler they were
// made with: its fused multiply-adds round differently from separate
// operations, so another compiler or other flags may change the last bits
// (the cross-processor comparison bounds that difference). On x86-64 each
// code path of the library must render the same bits.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "tests/plugin/RenderScenario.h"

#if defined(__x86_64__)
#include "tests/plugin/RenderChecksums.h"
#define ROTARY_STORED_CHECKSUMS scenario::kX86_64Checksums
#define ROTARY_CHECKSUM_NOTE ""
#elif defined(__aarch64__)
#include "tests/plugin/RenderChecksumsAarch64.h"
#define ROTARY_STORED_CHECKSUMS scenario::kAarch64Checksums
#define ROTARY_CHECKSUM_NOTE                                                                       \
    (std::string(" (stored from compiler ") + scenario::kAarch64Compiler + ", this build is from " + \
     __VERSION__ + ")")
#endif

namespace {

class RenderEquality : public ::testing::TestWithParam<CodePath> {};

INSTANTIATE_TEST_SUITE_P(CodePaths, RenderEquality, ::testing::ValuesIn(kCodePaths), [](const auto& info) {
    std::string name = codePathName(info.param);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

}  // namespace

TEST_P(RenderEquality, ScenarioRendersTheStoredBits)
{
#if !defined(ROTARY_STORED_CHECKSUMS)
    GTEST_SKIP() << "no checksums are stored for this processor";
#else
    if (!processorRuns(GetParam()))
        GTEST_SKIP() << "this processor cannot run the " << codePathName(GetParam())
                     << " code path, which needs " << codePathNeeds(GetParam());
    const std::vector<scenario::Second> list =
        withCodePath<ClassicKind>(GetParam(), []<class Kind>() { return scenario::seconds<Kind>(); });
    ASSERT_EQ(list.size(), std::size(ROTARY_STORED_CHECKSUMS));
    for (std::size_t s = 0; s < list.size(); ++s) {
        // A reference taken from a broken (silent or exploding) build would be worthless.
        EXPECT_GT(list[s].peak, 0.01f) << "second " << s;
        EXPECT_LT(list[s].peak, 4.0f) << "second " << s;
        EXPECT_EQ(list[s].checksum, ROTARY_STORED_CHECKSUMS[s])
            << "second " << s << " of the render scenario changed" << ROTARY_CHECKSUM_NOTE
            << "; if that is intended, regenerate the checksums with tools/update-render-checksums.sh";
    }
#endif
}
