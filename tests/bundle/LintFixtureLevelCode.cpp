// A library that the code-path check must refuse: a function of the
// x86-64-v3 path's namespace and, outside it, one built for the same level,
// as a copy that the linker had merged into the baseline's would be.

#define ROTARY_LEVEL_CODE __attribute__((target("arch=x86-64-v3")))

namespace ROTARY_X86_64_V3_NAMESPACE {
ROTARY_LEVEL_CODE void scaleOnThePath(float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] *= b[i];
}
}  // namespace ROTARY_X86_64_V3_NAMESPACE

ROTARY_LEVEL_CODE void mergedIntoTheBaseline(float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] += b[i];
}
