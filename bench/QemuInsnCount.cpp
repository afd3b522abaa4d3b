// A TCG plug-in for qemu's user-mode emulation that counts the guest
// instructions a program runs, for the benchmarks of a cross build:
//   qemu-aarch64 -plugin qemu_insn_count.so,out=FILE PROGRAM ...
// writes the count to FILE when the program exits. At translation, each
// block gets an inline addition of its instruction count to the total, so
// every execution of the block adds it with no call out of the generated
// code. Like callgrind's, the count depends on the program and its input
// alone, never on the machine's load.
//
// The declarations are those of version 1 of qemu's plug-in interface (the
// one of Debian 12's qemu 7.2), of which only these few calls are used; they
// resolve against the qemu executable that loads the plug-in.

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, qemu_plugin_tb* tb);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void* userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
std::size_t qemu_plugin_tb_n_insns(const qemu_plugin_tb* tb);
void qemu_plugin_register_vcpu_tb_exec_inline(qemu_plugin_tb* tb, qemu_plugin_op op, void* ptr, uint64_t imm);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void* userdata);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const void* info, int argc,
                                                               char** argv);
}

namespace {

// One guest thread: the fixed render runs on its main thread alone.
uint64_t instructions = 0;
const char* outPath = nullptr;  // qemu keeps the plug-in's arguments

void onTranslate(qemu_plugin_id_t, qemu_plugin_tb* tb)
{
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &instructions,
                                             qemu_plugin_tb_n_insns(tb));
}

void onExit(qemu_plugin_id_t, void*)
{
    FILE* out = std::fopen(outPath, "w");
    if (out == nullptr) {
        std::fprintf(stderr, "qemu_insn_count: cannot write %s\n", outPath);
        return;
    }
    std::fprintf(out, "%" PRIu64 "\n", instructions);
    std::fclose(out);
}

}  // namespace

int qemu_plugin_install(qemu_plugin_id_t id, const void*, int argc, char** argv)
{
    const char* const key = "out=";
    for (int i = 0; i < argc; ++i)
        if (std::strncmp(argv[i], key, std::strlen(key)) == 0)
            outPath = argv[i] + std::strlen(key);
    if (outPath == nullptr || *outPath == '\0') {
        std::fprintf(stderr, "qemu_insn_count: give the output file as out=FILE\n");
        return 1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, onTranslate);
    qemu_plugin_register_atexit_cb(id, onExit, nullptr);
    return 0;
}
