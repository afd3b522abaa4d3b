// Real-time safety of the built shared library, loaded with dlopen as a host
// loads it. Once instantiated, connect_port, activate, run and deactivate
// allocate nothing, free nothing, take no lock and never sleep; and run
// makes no system call at all. On each code path the library holds
// (plugin/CodePath.h), picked through the variable the tests have for it.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <ostream>
#include <vector>

#include "plugin/BundlePlugins.h"
#include "plugin/CodePath.h"
#include "plugin/ControlTable.h"
#include "plugin/Identity.h"
#include "tests/support/RealtimeInterpose.h"
#include "tests/support/MidiSequence.h"
#include "tools/UridMap.h"

namespace {

constexpr uint32_t kMaxBlock = 1024;

// The cabinet's controls, which every plug-in of the bundle has.
constexpr std::size_t kControls = std::size(ports::kCabinet);
constexpr std::size_t controlRow(std::string_view symbol)
{
    return &ports::cabinetControl(symbol) - ports::kCabinet;
}

// Each library of the bundle and the one plug-in it holds, on one of its
// code paths.
struct Library {
    const char* name;  // of the test
    const char* path;
    const char* uri;
    const PortSpec* ports;  // its plug-in's port list
    std::size_t portCount;
    CodePath codePath = CodePath::Baseline;

    uint32_t portIndex(std::string_view symbol) const
    {
        uint32_t p = 0;
        while (p < portCount && ports[p].symbol != symbol)
            ++p;
        return p;
    }
};
#define ROTARY_TESTED_LIBRARY(design, ports, id, nick, uri, name, label, library, summary) \
    Library { nick, ROTARY_BUNDLE_DIR "/" library, uri, ports.begin(), ports.size() }
const Library kLibraries[] = {ROTARY_PLUGIN_LIST(ROTARY_TESTED_LIBRARY, ROTARY_COMMA)};
#undef ROTARY_TESTED_LIBRARY
std::vector<Library> everyCodePath()
{
    std::vector<Library> list;
    for (const Library& library : kLibraries)
        for (CodePath path : kCodePaths) {
            list.push_back(library);
            list.back().codePath = path;
        }
    return list;
}
// How GoogleTest shows the parameter (and so how CTest names the test).
void PrintTo(const Library& l, std::ostream* os) { *os << l.uri << " " << codePathName(l.codePath); }

using Entry = const LV2_Descriptor* (*)(uint32_t);

// RTLD_NOW: no lazy binding left to happen inside the calls. The library
// reads the code path when it is asked for its descriptor.
Entry loadEntry(const Library& l)
{
    setenv(kCodePathVariable, codePathName(l.codePath), 1);
    void* library = dlopen(l.path, RTLD_NOW | RTLD_LOCAL);
    return library != nullptr ? reinterpret_cast<Entry>(dlsym(library, "lv2_descriptor")) : nullptr;
}

// One instance of the plug-in from the built library, every port connected:
// the cabinet's controls, and those of the plug-in's own (the player's
// bypass, MIDI channel and outputs) and its MIDI input.
class Instance {
public:
    const LV2_Descriptor* d = nullptr;
    LV2_Handle handle = nullptr;
    float controls[kControls];
    const Library library;
    std::vector<float> ownValues = std::vector<float>(library.portCount);  // by index, the plug-in's own controls
    UridMap urids;
    LV2_Feature mapFeature{LV2_URID__map, &urids.map};
    const LV2_Feature* features[2] = {&mapFeature, nullptr};
    MidiSequence midi{urids(LV2_ATOM__Sequence), urids(LV2_MIDI__MidiEvent)};
    std::vector<float> in = std::vector<float>(kMaxBlock), out1 = std::vector<float>(kMaxBlock),
                       out2 = std::vector<float>(kMaxBlock);

    explicit Instance(const Library& l) : library(l)
    {
        const Entry entry = loadEntry(library);
        d = entry != nullptr ? entry(0) : nullptr;
        if (d != nullptr)
            handle = d->instantiate(d, 48000.0, "", features);
        for (std::size_t p = kCabinetPorts.size(); p < library.portCount; ++p)
            ownValues[p] = library.ports[p].defaultValue;
        for (std::size_t r = 0; r < kControls; ++r)
            controls[r] = ports::kCabinet[r].defaultValue;
        for (std::size_t n = 0; n < kMaxBlock; ++n)
            in[n] = 0.5f * std::sin(0.05f * static_cast<float>(n)) + ((n * 7919u) % 13u) * 0.01f;
    }

    void connect()
    {
        d->connect_port(handle, kCabinetPorts.index("in"), in.data());
        d->connect_port(handle, kCabinetPorts.index("out_mic1"), out1.data());
        d->connect_port(handle, kCabinetPorts.index("out_mic2"), out2.data());
        for (std::size_t r = 0; r < kControls; ++r)
            d->connect_port(handle, kCabinetPorts.index(ports::kCabinet[r].symbol), &controls[r]);
        for (uint32_t p = kCabinetPorts.size(); p < library.portCount; ++p)
            d->connect_port(handle, p, library.ports[p].kind == PortKind::AtomIn ? midi.data() : &ownValues[p]);
    }

    // The plug-in's own control with this symbol, if it has one.
    float* own(std::string_view symbol)
    {
        for (uint32_t p = kCabinetPorts.size(); p < library.portCount; ++p)
            if (library.ports[p].symbol == symbol)
                return &ownValues[p];
        return nullptr;
    }

    // A block's MIDI: speed switches on several channels, pedal presses,
    // and malformed events (empty, SysEx, a frame beyond the block, out of
    // order, one reaching past the sequence).
    void fillMidi(int b, uint32_t frames)
    {
        midi.clear();
        const uint8_t value = static_cast<uint8_t>((b * 37) % 128);
        midi.add(0, {0xb0, 1, value});
        midi.add(frames / 2, {static_cast<uint8_t>(0xb0 | (b % 16)), 64, static_cast<uint8_t>(b % 2 ? 0 : 127)});
        midi.add(frames / 3, {0x90, 60, 100});
        midi.add(frames, {0xb0, 1, 127});
        midi.add(1, {});
        midi.add(2, {0xf0, 1, 2, 3, 0xf7});
        if (b % 5 == 0) {
            midi.add(frames > 0 ? frames - 1 : 0, {0xb0, 64, 127});
            LV2_Atom_Sequence* s = midi.head();
            s->atom.size -= 4;  // the last event cut short
        }
    }

    // Many blocks of varied sizes; before some, a control changes: every
    // setter with values across its range and beyond, NaNs, speed switches
    // into parking and back, and ports reconnected.
    void play(int blocks)
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        const uint32_t sizes[] = {256, 1, 0, 64, kMaxBlock, 333};
        const float speeds[] = {2.0f, 0.0f, 1.0f, 0.0f};
        for (int b = 0; b < blocks; ++b) {
            if (b % 3 == 0) {
                const std::size_t r = static_cast<std::size_t>(b / 3) % kControls;
                const PortSpec& row = ports::kCabinet[r];
                const float choices[] = {row.minimum, row.maximum, 0.5f * (row.minimum + row.maximum), nan,
                                         -inf, inf, row.defaultValue};
                controls[r] = choices[(b / 3 / kControls) % 7];
            }
            if (b % 40 == 0) {
                controls[controlRow("speed")] = speeds[(b / 40) % 4];
                controls[controlRow("stopMode")] = 1.0f;  // park on Stop
            }
            if (b % 97 == 0)
                connect();
            if (float* enabled = own("enabled"); enabled != nullptr && b % 23 == 0)
                *enabled = b % 46 == 0 ? 0.0f : 1.0f;
            if (float* channel = own("midiChannel"); channel != nullptr && b % 31 == 0)
                *channel = static_cast<float>((b / 31) % 18);
            if (float* drive = own("drive"); drive != nullptr && b % 29 == 0) {
                const float top = library.ports[library.portIndex("drive")].maximum;
                const float choices[] = {top, 0.0f, 0.5f * top, nan, inf, -inf, 2.0f * top};
                *drive = choices[(b / 29) % 7];
            }
            fillMidi(b, sizes[b % 6]);
            d->run(handle, sizes[b % 6]);
        }
    }
};

class RealtimeSafety : public ::testing::TestWithParam<Library> {
protected:
    void SetUp() override
    {
        if (!processorRuns(GetParam().codePath))
            GTEST_SKIP() << "this processor cannot run the " << codePathName(GetParam().codePath)
                         << " code path, which needs " << codePathNeeds(GetParam().codePath);
    }
};

INSTANTIATE_TEST_SUITE_P(EachLibrary, RealtimeSafety, ::testing::ValuesIn(everyCodePath()),
                         [](const auto& info) {
                             std::string name = std::string(info.param.name) + "_" + codePathName(info.param.codePath);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace

// A host sees one plug-in in each library, at index 0 alone.
TEST_P(RealtimeSafety, TheLibraryHoldsItsOnePlugin)
{
    const Entry entry = loadEntry(GetParam());
    ASSERT_NE(entry, nullptr) << dlerror();
    const LV2_Descriptor* d = entry(0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->URI, GetParam().uri);
    EXPECT_EQ(entry(0), d);
    EXPECT_EQ(entry(1), nullptr);
    EXPECT_EQ(entry(std::numeric_limits<uint32_t>::max()), nullptr);
}

// Each path has a descriptor of its own; one the processor cannot run is
// never taken; without the variable (or with a name it does not know) the
// library takes the last path of the list that the processor runs, the
// fastest.
TEST_P(RealtimeSafety, TheVariablePicksTheCodePath)
{
    const Entry entry = loadEntry(GetParam());
    ASSERT_NE(entry, nullptr) << dlerror();
    const LV2_Descriptor* picked = entry(0);
    const LV2_Descriptor* baseline = nullptr;
    const LV2_Descriptor* fastest = nullptr;
    for (CodePath path : kCodePaths) {
        setenv(kCodePathVariable, codePathName(path), 1);
        const LV2_Descriptor* d = entry(0);
        if (path == CodePath::Baseline)
            baseline = d;
        if (processorRuns(path)) {
            EXPECT_EQ(d == picked, path == GetParam().codePath) << codePathName(path);
            fastest = d;
        } else {
            EXPECT_EQ(d, baseline) << codePathName(path);
        }
    }
    unsetenv(kCodePathVariable);
    EXPECT_EQ(entry(0), fastest);
    setenv(kCodePathVariable, "no-such-path", 1);
    EXPECT_EQ(entry(0), fastest);
}

TEST_P(RealtimeSafety, NoAllocationLockOrSleepOnceInstantiated)
{
    countForbiddenCalls(true);
    Instance p(GetParam());
    countForbiddenCalls(false);
    ASSERT_NE(p.handle, nullptr) << dlerror();
    // The interposition does see the plug-in's calls: instantiate allocates
    // the instance and the delay lines.
    EXPECT_GE(forbiddenCalls(Forbidden::Allocate), 3);

    long before[static_cast<int>(Forbidden::Kinds)];
    for (int k = 0; k < static_cast<int>(Forbidden::Kinds); ++k)
        before[k] = forbiddenCalls(static_cast<Forbidden>(k));
    countForbiddenCalls(true);
    p.connect();
    p.d->activate(p.handle);
    p.play(600);
    p.d->deactivate(p.handle);
    p.d->activate(p.handle);
    p.play(300);
    p.d->deactivate(p.handle);
    countForbiddenCalls(false);
    for (int k = 0; k < static_cast<int>(Forbidden::Kinds); ++k)
        EXPECT_EQ(forbiddenCalls(static_cast<Forbidden>(k)) - before[k], 0)
            << forbiddenName(static_cast<Forbidden>(k)) << " calls after instantiate";
    p.d->cleanup(p.handle);
}

TEST(RealtimeCounting, InterposedCallsAreCounted)
{
    // The counting itself, so that the zeros above mean something.
    long before[static_cast<int>(Forbidden::Kinds)];
    for (int k = 0; k < static_cast<int>(Forbidden::Kinds); ++k)
        before[k] = forbiddenCalls(static_cast<Forbidden>(k));
    std::mutex m;
    countForbiddenCalls(true);
    int* volatile x = new int(3);
    delete x;
    m.lock();
    m.unlock();
    usleep(1);
    countForbiddenCalls(false);
    EXPECT_EQ(forbiddenCalls(Forbidden::Allocate) - before[0], 1);
    EXPECT_EQ(forbiddenCalls(Forbidden::Release) - before[1], 1);
    EXPECT_EQ(forbiddenCalls(Forbidden::Lock) - before[2], 2);
    EXPECT_EQ(forbiddenCalls(Forbidden::Sleep) - before[3], 1);
}

namespace {

enum class Outcome { Clean, Killed, Refused, Other };

// Runs `body` in a child in seccomp strict mode, where only read, write,
// exit and sigreturn are allowed and any other system call kills it.
template <typename Body>
Outcome underStrictSeccomp(Body body, int& detail)
{
    int fds[2];
    if (pipe(fds) != 0)
        return Outcome::Other;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        char status = 'R';
        if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) {
            const int e = errno;
            (void)!write(fds[1], &status, 1);
            (void)!write(fds[1], &e, sizeof e);
            _exit(3);
        }
        body();
        status = 'C';
        (void)!write(fds[1], &status, 1);
        syscall(SYS_exit, 0);  // exit_group, which _exit uses, is not allowed
    }
    close(fds[1]);
    char status = 0;
    const ssize_t got = read(fds[0], &status, 1);
    detail = 0;
    if (got == 1 && status == 'R')
        (void)!read(fds[0], &detail, sizeof detail);
    close(fds[0]);
    int ws = 0;
    waitpid(child, &ws, 0);
    if (got == 1 && status == 'R')
        return Outcome::Refused;
    if (WIFSIGNALED(ws) && WTERMSIG(ws) == SIGKILL)
        return Outcome::Killed;
    if (got == 1 && status == 'C' && WIFEXITED(ws) && WEXITSTATUS(ws) == 0)
        return Outcome::Clean;
    detail = ws;
    return Outcome::Other;
}

}  // namespace

TEST_P(RealtimeSafety, RunMakesNoSystemCall)
{
    int detail = 0;
    // Enforcement first: a child that asks for its process id is killed.
    const Outcome canary = underStrictSeccomp([] { syscall(SYS_getpid); }, detail);
    if (canary == Outcome::Refused) {
#if defined(ROTARY_CROSS_BUILD)
        GTEST_SKIP() << "seccomp strict mode is refused here (error " << detail
                     << "), as under qemu user emulation; the system-call check runs on native builds";
#else
        FAIL() << "seccomp strict mode refused, error " << detail;
#endif
    }
    ASSERT_EQ(canary, Outcome::Killed) << "a system call under strict seccomp did not kill the child";

    Instance p(GetParam());
    ASSERT_NE(p.handle, nullptr) << dlerror();
    p.connect();
    p.d->activate(p.handle);
    p.play(10);  // the first blocks, outside the sandbox
    const Outcome outcome = underStrictSeccomp([&p] { p.play(900); }, detail);
    EXPECT_EQ(outcome, Outcome::Clean) << (outcome == Outcome::Killed ? "run made a system call" : "")
                                       << " wait status " << detail;
    p.d->cleanup(p.handle);
}

namespace {

// The stack a body needs, measured on a thread whose stack the test owns:
// the stack is painted before the thread starts, and afterwards the deepest
// byte that no longer holds the paint is as far as the body reached. The
// measure starts at the thread's own frame, below the thread's descriptor
// and its static TLS, which glibc places at the top of a stack it is given.
template <typename Body>
std::size_t stackHighWater(Body& body)
{
    constexpr std::size_t kStack = 256 * 1024;
    constexpr unsigned char kPaint = 0xa5;
    void* memory = mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return 0;
    auto* bottom = static_cast<unsigned char*>(memory);
    std::memset(bottom, kPaint, kStack);
    struct Start {
        Body* body;
        const unsigned char* top = nullptr;
    } start{&body};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, memory, kStack);
    pthread_t thread;
    const auto entry = [](void* arg) -> void* {
        auto* s = static_cast<Start*>(arg);
        s->top = static_cast<const unsigned char*>(__builtin_frame_address(0));
        (*s->body)();
        return nullptr;
    };
    std::size_t used = 0;
    if (pthread_create(&thread, &attr, entry, &start) == 0) {
        pthread_join(thread, nullptr);
        const unsigned char* deepest = bottom;
        while (deepest < start.top && *deepest == kPaint)
            ++deepest;
        used = static_cast<std::size_t>(start.top - deepest);
    }
    pthread_attr_destroy(&attr);
    munmap(memory, kStack);
    return used;
}

}  // namespace

// Hosts run plug-ins on threads of their own, some with small stacks (an
// effects unit's audio thread, a JACK client's), so run keeps its frames
// small: at most 12 KiB, the test's own few frames included.
TEST_P(RealtimeSafety, RunFitsASmallThreadStack)
{
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer's instrumentation has frames of its own; the stack is measured on plain builds";
#endif
#endif
    Instance p(GetParam());
    ASSERT_NE(p.handle, nullptr) << dlerror();
    p.connect();
    p.d->activate(p.handle);
    // A measure that sees nothing would pass anything: an 8 KiB array
    // written on the thread must show as at least 8 KiB.
    auto probe = [] {
        volatile unsigned char scratch[8192];
        for (std::size_t i = 0; i < sizeof scratch; ++i)
            scratch[i] = static_cast<unsigned char>(i);
    };
    EXPECT_GE(stackHighWater(probe), 8192u);
    auto play = [&p] { p.play(900); };
    const std::size_t used = stackHighWater(play);
    EXPECT_GT(used, 0u);
    std::printf("run used %zu bytes of stack\n", used);
    EXPECT_LE(used, 12u * 1024u) << "run and the test's own frames reached " << used << " bytes of stack";
    p.d->cleanup(p.handle);
}
