// Every optimisation must leave the rendered bits as they are: the scenario's
// output is compared, second by second, with checksums stored in the tree,
// one set per processor. Those of AArch64 hold for the compiler they were
// made with: its fused multiply-adds round differently from separate
// operations, so another compiler or other flags may change the last bits
// (the cross-processor comparison bounds that difference).

#include <gtest/gtest.h>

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

TEST(RenderEquality, ScenarioRendersTheStoredBits)
{
#if !defined(ROTARY_STORED_CHECKSUMS)
    GTEST_SKIP() << "no checksums are stored for this processor";
#else
    const std::vector<scenario::Second> list = scenario::seconds();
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
