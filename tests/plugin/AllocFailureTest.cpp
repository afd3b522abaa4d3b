// instantiate under failing allocations: every failure must return null and
// leave nothing allocated.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "tests/support/EveryPlugin.h"
#include "tests/support/Lv2Harness.h"

namespace {

bool armed = false;
long allowed = 0;  // allocations that may still succeed while armed
long live = 0;     // allocations not yet freed while armed

void* allocate(std::size_t size)
{
    if (armed) {
        if (allowed == 0)
            return nullptr;
        --allowed;
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (armed && p != nullptr)
        ++live;
    return p;
}

void release(void* p)
{
    if (p == nullptr)
        return;
    if (armed)
        --live;
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }

template <class Kind>
class AllocFailure : public ::testing::Test {};
TYPED_TEST_SUITE(AllocFailure, EveryPlugin, PluginNames);

TYPED_TEST(AllocFailure, EveryFailingAllocationReturnsNullWithoutLeaks)
{
    const LV2_Descriptor* d = TypeParam::descriptor();
    long failures = 0;
    for (long budget = 0; budget < 64; ++budget) {
        armed = true;
        allowed = budget;
        live = 0;
        LV2_Handle h = d->instantiate(d, 96000.0, "", nullptr);
        const long leftAfterInstantiate = live;
        if (h != nullptr) {
            d->cleanup(h);
            const long leftAfterCleanup = live;
            armed = false;
            EXPECT_EQ(leftAfterCleanup, 0);
            EXPECT_GT(failures, 2);  // instance, then each delay line in turn
            return;
        }
        armed = false;
        ++failures;
        EXPECT_EQ(leftAfterInstantiate, 0) << "leak with " << budget << " allocations allowed";
    }
    FAIL() << "instantiate never succeeded";
}

TYPED_TEST(AllocFailure, RatesOutsideTheDesignedRangeAreRefusedBeforeAnyAllocation)
{
    // Just outside the range, rates between 1 and 2 Hz (where the classic
    // crossover's corner limit would cross Nyquist), and rates whose delay
    // lines would take gigabytes to terabytes or not fit the integer types:
    // refused without asking for a byte.
    const LV2_Descriptor* d = TypeParam::descriptor();
    const double rates[] = {7999.0, 1.5, 1536001.0, 2e6, 1e10, 1e11, 1e14, 1e18, 3.4e38};
    for (double rate : rates) {
        armed = true;
        allowed = 1000;
        live = 0;
        const LV2_Handle h = d->instantiate(d, rate, "", nullptr);
        const long unused = allowed;
        armed = false;  // before the assertions, which allocate
        EXPECT_EQ(h, nullptr) << rate;
        EXPECT_EQ(unused, 1000) << rate << " Hz: something was allocated before the refusal";
    }
}
