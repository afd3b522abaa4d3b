// A JACK MIDI client for the real-time host test: one MIDI output port,
// connected to the port named on the command line, that sends each
// controller message read from standard input ("cc CHANNEL CONTROLLER
// VALUE", channel 1 to 16) at the start of the next cycle; "quit" or the
// end of the input ends it.
//
//   jack-midi-send CLIENT TARGET-PORT

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

jack_port_t* out = nullptr;
// The message waiting for the process thread: its three bytes, and bit 24
// set while it waits.
std::atomic<uint32_t> pending{0};

int process(jack_nframes_t frames, void*)
{
    void* buffer = jack_port_get_buffer(out, frames);
    jack_midi_clear_buffer(buffer);
    const uint32_t m = pending.exchange(0);
    if (m & (1u << 24)) {
        const jack_midi_data_t bytes[3] = {static_cast<jack_midi_data_t>(m >> 16), static_cast<jack_midi_data_t>(m >> 8),
                                           static_cast<jack_midi_data_t>(m)};
        jack_midi_event_write(buffer, 0, bytes, 3);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: jack-midi-send CLIENT TARGET-PORT\n");
        return 2;
    }
    jack_status_t status;
    jack_client_t* client = jack_client_open(argv[1], JackNoStartServer, &status);
    if (client == nullptr) {
        std::fprintf(stderr, "jack-midi-send: no JACK server (status 0x%x)\n", static_cast<unsigned>(status));
        return 1;
    }
    out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (out == nullptr || jack_set_process_callback(client, process, nullptr) != 0 || jack_activate(client) != 0) {
        std::fprintf(stderr, "jack-midi-send: cannot set up the client\n");
        return 1;
    }
    if (jack_connect(client, jack_port_name(out), argv[2]) != 0) {
        std::fprintf(stderr, "jack-midi-send: cannot connect to %s\n", argv[2]);
        return 1;
    }
    std::printf("connected\n");
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line) && line != "quit";) {
        std::istringstream words(line);
        std::string kind;
        unsigned channel = 0, controller = 0, value = 0;
        if (!(words >> kind >> channel >> controller >> value) || kind != "cc" || channel < 1 || channel > 16 ||
            controller > 127 || value > 127) {
            std::fprintf(stderr, "jack-midi-send: cannot read '%s'\n", line.c_str());
            continue;
        }
        while (pending.load() != 0)
            std::this_thread::yield();
        pending.store(1u << 24 | (0xb0u | (channel - 1)) << 16 | controller << 8 | value);
        std::printf("sent %s\n", line.c_str());
        std::fflush(stdout);
    }
    jack_client_close(client);
    return 0;
}
