// demo-signal: synthesises the organ part that the demo plays through the
// cabinet, so that the project needs no recorded samples.
//
// A tonewheel-style organ: each note is a sum of sine partials at the
// drawbar footages (16', 5 1/3', 8', 4', 2 2/3', 2', 1 3/5', 1 1/3', 1'), a
// key click at every attack and a decaying third-harmonic "percussion" on the
// attack of every other chord. The steady high partials are what make the horn's
// Doppler vibrato visible in a spectrogram; the percussive attacks show how
// the rotors smear transients.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Chord {
    double start;            // seconds
    double length;           // seconds
    std::vector<int> notes;  // MIDI note numbers
    bool percussion;
};

double noteHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Footage ratios to the played pitch, and a bright jazz registration
// ("88 8800 004" on the drawbars), as amplitudes.
const double kRatios[] = {0.5, 1.5, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 8.0};
const double kDrawbars[] = {8, 8, 8, 8, 0, 0, 0, 0, 4};

double drawbarGain(int setting) { return setting == 0 ? 0.0 : std::pow(10.0, -3.0 * (8 - setting) / 20.0); }

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "Usage: demo-signal OUTPUT.wav\n"
                     "Writes 30 s of a synthesised organ (48 kHz, mono, 32-bit float).\n");
        return argc == 2 ? 0 : 2;
    }

    const int rate = 48000;
    const double duration = 30.0;
    // Four-second chords, long enough for several slow rotations each: a
    // ii-V-I-vi turnaround in C, voiced with the bass well below the
    // crossover (drum) and the upper notes above it (horn).
    const std::vector<Chord> chords = {
        {0.0, 4.0, {38, 62, 65, 69, 72}, true},    // Dm7
        {4.0, 4.0, {43, 62, 65, 67, 71}, false},   // G7
        {8.0, 4.0, {36, 60, 64, 67, 71}, true},    // Cmaj7
        {12.0, 4.0, {45, 60, 64, 67, 69}, false},  // Am7
        {16.0, 4.0, {38, 62, 65, 69, 72}, true},   // Dm7
        {20.0, 4.0, {43, 62, 65, 67, 71}, false},  // G7
        {24.0, 6.0, {36, 60, 64, 67, 72}, true},   // C6/9-ish close, held to the end
    };

    const std::size_t frames = static_cast<std::size_t>(duration * rate);
    std::vector<double> signal(frames, 0.0);
    uint32_t noise = 0x12345678u;  // fixed seed: the same file every time

    for (const Chord& chord : chords) {
        const std::size_t begin = static_cast<std::size_t>(chord.start * rate);
        const std::size_t end = std::min(frames, static_cast<std::size_t>((chord.start + chord.length) * rate));
        for (int note : chord.notes) {
            const double f = noteHz(note);
            const bool bass = note < 48;
            for (std::size_t i = 0; i < std::size(kRatios); ++i) {
                const double hz = f * kRatios[i];
                const double gain = bass ? (i <= 2 ? drawbarGain(static_cast<int>(kDrawbars[i])) : 0.0)
                                         : drawbarGain(static_cast<int>(kDrawbars[i]));
                if (gain == 0.0 || hz > 0.45 * rate)
                    continue;
                // Tonewheels run freely, so each partial keeps its own phase.
                const double phase0 = 2.0 * kPi * std::fmod(hz * 0.37, 1.0);
                for (std::size_t n = begin; n < end; ++n) {
                    const double t = static_cast<double>(n - begin) / rate;
                    const double left = static_cast<double>(end - n) / rate;
                    // Organ keys switch on and off almost at once; a few
                    // milliseconds keep the edges from clicking twice.
                    const double envelope = std::min({1.0, t / 0.004, left / 0.010});
                    signal[n] += gain * envelope * std::sin(phase0 + 2.0 * kPi * hz * t);
                }
            }
            if (chord.percussion && !bass) {
                // Percussion: the third harmonic, struck and decaying.
                const double hz = 3.0 * f;
                for (std::size_t n = begin; n < end; ++n) {
                    const double t = static_cast<double>(n - begin) / rate;
                    signal[n] += 1.2 * std::exp(-t / 0.25) * std::min(1.0, t / 0.001) * std::sin(2.0 * kPi * hz * t);
                }
            }
        }
        // Key click: a short burst of band-limited noise as the contacts close.
        double lowpass = 0.0;
        for (std::size_t n = begin; n < std::min(end, begin + static_cast<std::size_t>(0.012 * rate)); ++n) {
            noise = noise * 1664525u + 1013904223u;
            const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
            lowpass += 0.35 * (white - lowpass);
            const double t = static_cast<double>(n - begin) / rate;
            signal[n] += 1.5 * std::exp(-t / 0.003) * lowpass;
        }
    }

    double peak = 0.0;
    for (double x : signal)
        peak = std::max(peak, std::fabs(x));
    std::vector<float> out(frames);
    // Peaks at -2 dBFS, leaving the cabinet's microphones room to add up.
    for (std::size_t n = 0; n < frames; ++n)
        out[n] = static_cast<float>(0.8 * signal[n] / peak);

    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(argv[1], SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "demo-signal: cannot write '%s': %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    const sf_count_t written = sf_writef_float(file, out.data(), static_cast<sf_count_t>(frames));
    if (sf_close(file) != 0 || written != static_cast<sf_count_t>(frames)) {
        std::fprintf(stderr, "demo-signal: cannot write '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
