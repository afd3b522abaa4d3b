// Definitions that replace the C library's allocation, lock and sleep
// functions. No header that declares them is included: the C linkage names
// are all that counts, and the parameters are passed through untouched.

#include "tests/support/RealtimeInterpose.h"

#include <dlfcn.h>

#include <cstddef>
#include <new>

extern "C" {
// glibc's own entry points to its heap, declared by hand. The allocation functions below call them
// directly instead of looking them up with dlsym, which may itself allocate and would then come
// back into the malloc defined here.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

bool counting = false;
// Kinds is the last enumerator, so it gives the number of real kinds, here 4. Neither these
// tallies nor bytes is ever set back to zero: a caller that counts more than once compares
// readings taken before and after.
long counts[static_cast<int>(Forbidden::Kinds)] = {};
std::size_t bytes = 0;

void note(Forbidden kind)
{
    if (counting)
        ++counts[static_cast<int>(kind)];
}

void noteAllocation(std::size_t size)
{
    // The size is the one the caller asked for: a request for 0 adds one call and no bytes, even
    // though allocate then asks the library for 1. A request that fails is counted too.
    if (counting) {
        ++counts[static_cast<int>(Forbidden::Allocate)];
        bytes += size;
    }
}

// The library's own function of that name, found once.
template <typename F>
F next(const char* name)
{
    // RTLD_NEXT starts the search after the object that holds this code. A plain lookup could find
    // the definition below, which would then call itself without end.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void* allocate(std::size_t size)
{
    noteAllocation(size);
    // operator new must return a non-null pointer even for size 0; asking for 1 byte leaves null
    // to mean failure alone.
    return __libc_malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t alignment, std::size_t size)
{
    noteAllocation(size);
    return __libc_memalign(alignment, size == 0 ? 1 : size);
}

void release(void* p)
{
    // Noted whatever the pointer is, so freeing null counts as a release as well.
    note(Forbidden::Release);
    __libc_free(p);
}

}  // namespace

void countForbiddenCalls(bool on) { counting = on; }
long forbiddenCalls(Forbidden kind) { return counts[static_cast<int>(kind)]; }
std::size_t allocatedBytes() { return bytes; }
const char* forbiddenName(Forbidden kind)
{
    // In the order of Forbidden, which indexes it; Kinds has no entry here and must not be passed.
    static const char* const names[] = {"allocation", "release", "lock", "sleep"};
    return names[static_cast<int>(kind)];
}

extern "C" {

void* malloc(std::size_t size) { return allocate(size); }
void* calloc(std::size_t n, std::size_t size)
{
    noteAllocation(n * size);
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size)
{
    // Counts as one allocation of the whole new size: growing a block from 100 to 150 bytes adds
    // 150, not 50, and no release is noted even if the block moves.
    noteAllocation(size);
    return __libc_realloc(p, size);
}
void free(void* p) { release(p); }
void* aligned_alloc(std::size_t alignment, std::size_t size) { return allocateAligned(alignment, size); }
void* memalign(std::size_t alignment, std::size_t size) { return allocateAligned(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    *out = allocateAligned(alignment, size);
    return *out == nullptr ? 12 : 0;  // ENOMEM
}

// The name serves twice, as the function defined and, through #name, as the symbol looked up. The
// lookup happens on the first call only; later calls reuse the pointer.
#define ROTARY_FORWARD_1(kind, name)                                  \
    int name(void* a)                                                 \
    {                                                                 \
        note(Forbidden::kind);                                        \
        static const auto real = next<int (*)(void*)>(#name);         \
        return real(a);                                               \
    }
#define ROTARY_FORWARD_2(kind, name)                                  \
    int name(void* a, void* b)                                        \
    {                                                                 \
        note(Forbidden::kind);                                        \
        static const auto real = next<int (*)(void*, void*)>(#name);  \
        return real(a, b);                                            \
    }

// Unlocking and posting count as Lock too, as does a trylock that fails, so one lock and unlock
// pair adds 2.
ROTARY_FORWARD_1(Lock, pthread_mutex_lock)
ROTARY_FORWARD_1(Lock, pthread_mutex_trylock)
ROTARY_FORWARD_1(Lock, pthread_mutex_unlock)
ROTARY_FORWARD_1(Lock, pthread_rwlock_rdlock)
ROTARY_FORWARD_1(Lock, pthread_rwlock_wrlock)
ROTARY_FORWARD_1(Lock, pthread_rwlock_unlock)
ROTARY_FORWARD_1(Lock, pthread_spin_lock)
ROTARY_FORWARD_2(Lock, pthread_cond_wait)
ROTARY_FORWARD_1(Lock, sem_wait)
ROTARY_FORWARD_1(Lock, sem_trywait)
ROTARY_FORWARD_2(Lock, sem_timedwait)
ROTARY_FORWARD_1(Lock, sem_post)
ROTARY_FORWARD_2(Sleep, nanosleep)

int pthread_cond_timedwait(void* c, void* m, void* t)
{
    note(Forbidden::Lock);
    static const auto real = next<int (*)(void*, void*, void*)>("pthread_cond_timedwait");
    return real(c, m, t);
}
int clock_nanosleep(int clock, int flags, void* t, void* rest)
{
    note(Forbidden::Sleep);
    static const auto real = next<int (*)(int, int, void*, void*)>("clock_nanosleep");
    return real(clock, flags, t, rest);
}
int usleep(unsigned int us)
{
    note(Forbidden::Sleep);
    static const auto real = next<int (*)(unsigned int)>("usleep");
    return real(us);
}
unsigned int sleep(unsigned int s)
{
    note(Forbidden::Sleep);
    static const auto real = next<unsigned int (*)(unsigned int)>("sleep");
    return real(s);
}
int sched_yield()
{
    note(Forbidden::Sleep);
    static const auto real = next<int (*)()>("sched_yield");
    return real();
}

}  // extern "C"

void* operator new(std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a)
{
    if (void* p = allocateAligned(static_cast<std::size_t>(a), size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) { return operator new(size, a); }
// Every form of delete can end in release, since plain and aligned blocks both come from the
// library's heap and its free takes either; size and alignment are not needed.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
