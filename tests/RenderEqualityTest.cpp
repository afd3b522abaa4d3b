// Every optimisation must leave the rendered bits as they are: the scenario's
// output is compared, second by second, with checksums stored in the tree.

#include <gtest/gtest.h>

#include <iterator>

#include "tests/RenderChecksums.h"
#include "tests/RenderScenario.h"

TEST(RenderEquality, ScenarioRendersTheStoredBits)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "the stored checksums are those of x86-64; on this processor fused multiply-adds change "
                    "the last bits, which the cross-processor comparison covers";
#else
    const std::vector<scenario::Second> list = scenario::seconds();
    ASSERT_EQ(list.size(), std::size(scenario::kX86_64Checksums));
    for (std::size_t s = 0; s < list.size(); ++s) {
        // A reference taken from a broken (silent or exploding) build would be worthless.
        EXPECT_GT(list[s].peak, 0.01f) << "second " << s;
        EXPECT_LT(list[s].peak, 4.0f) << "second " << s;
        EXPECT_EQ(list[s].checksum, scenario::kX86_64Checksums[s])
            << "second " << s << " of the render scenario changed; if that is intended, regenerate the "
            << "checksums with tools/update-render-checksums.sh";
    }
#endif
}
