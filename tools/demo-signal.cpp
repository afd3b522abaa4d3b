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

constexpr int kRate = 48000;
constexpr double kDuration = 30.0;

// Four-second chords, long enough for several slow rotations each: a
// ii-V-I-vi turnaround in C, voiced with the bass well below the crossover
// (drum) and the upper notes above it (horn).
const std::vector<Chord> kChords = {
    {0.0, 4.0, {38, 62, 65, 69, 72}, true},    // Dm7
    {4.0, 4.0, {43, 62, 65, 67, 71}, false},   // G7
    {8.0, 4.0, {36, 60, 64, 67, 71}, true},    // Cmaj7
    {12.0, 4.0, {45, 60, 64, 67, 69}, false},  // Am7
    {16.0, 4.0, {38, 62, 65, 69, 72}, true},   // Dm7
    {20.0, 4.0, {43, 62, 65, 67, 71}, false},  // G7
    {24.0, 6.0, {36, 60, 64, 67, 72}, true},   // C6/9-ish close, held to the end
};

// The samples [begin, end) of one chord.
struct Span {
    std::size_t begin;
    std::size_t end;
};

// The pedal bass: the notes below C3 (MIDI 48), which sound only the three
// lowest drawbars and take no percussion.
bool isBass(int note) { return note < 48; }

// One key's drawbar partials.
void addPartials(std::vector<double>& signal, Span span, int note)
{
    const double f = noteHz(note);
    const bool bass = isBass(note);
    for (std::size_t i = 0; i < std::size(kRatios); ++i) {
        const double hz = f * kRatios[i];
        const double gain = bass && i > 2 ? 0.0 : drawbarGain(static_cast<int>(kDrawbars[i]));
        if (gain == 0.0 || hz > 0.45 * kRate)
            continue;
        // Tonewheels run freely, so each partial keeps its own phase.
        const double phase0 = 2.0 * kPi * std::fmod(hz * 0.37, 1.0);
        for (std::size_t n = span.begin; n < span.end; ++n) {
            const double t = static_cast<double>(n - span.begin) / kRate;
            const double left = static_cast<double>(span.end - n) / kRate;
            // Organ keys switch on and off almost at once; a few
            // milliseconds keep the edges from clicking twice.
            const double envelope = std::min({1.0, t / 0.004, left / 0.010});
            signal[n] += gain * envelope * std::sin(phase0 + 2.0 * kPi * hz * t);
        }
    }
}

// Percussion: the third harmonic, struck and decaying.
void addPercussion(std::vector<double>& signal, Span span, int note)
{
    const double hz = 3.0 * noteHz(note);
    for (std::size_t n = span.begin; n < span.end; ++n) {
        const double t = static_cast<double>(n - span.begin) / kRate;
        signal[n] += 1.2 * std::exp(-t / 0.25) * std::min(1.0, t / 0.001) * std::sin(2.0 * kPi * hz * t);
    }
}

// Key click: a short burst of band-limited noise as the contacts close.
void addKeyClick(std::vector<double>& signal, Span span, uint32_t& noise)
{
    double lowpass = 0.0;
    const std::size_t end = std::min(span.end, span.begin + static_cast<std::size_t>(0.012 * kRate));
    for (std::size_t n = span.begin; n < end; ++n) {
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        lowpass += 0.35 * (white - lowpass);
        const double t = static_cast<double>(n - span.begin) / kRate;
        signal[n] += 1.5 * std::exp(-t / 0.003) * lowpass;
    }
}

std::vector<double> synthesise()
{
    const std::size_t frames = static_cast<std::size_t>(kDuration * kRate);
    std::vector<double> signal(frames, 0.0);
    uint32_t noise = 0x12345678u;  // fixed seed: the same file every time
    for (const Chord& chord : kChords) {
        const Span span{static_cast<std::size_t>(chord.start * kRate),
                        std::min(frames, static_cast<std::size_t>((chord.start + chord.length) * kRate))};
        for (int note : chord.notes) {
            addPartials(signal, span, note);
            if (chord.percussion && !isBass(note))
                addPercussion(signal, span, note);
        }
        addKeyClick(signal, span, noise);
    }
    return signal;
}

// Peaks at -2 dBFS, leaving the cabinet's microphones room to add up.
std::vector<float> normalise(const std::vector<double>& signal)
{
    double peak = 0.0;
    for (double x : signal)
        peak = std::max(peak, std::fabs(x));
    std::vector<float> out(signal.size());
    for (std::size_t n = 0; n < signal.size(); ++n)
        out[n] = static_cast<float>(0.8 * signal[n] / peak);
    return out;
}

// Written beside its place and renamed into it, so that a failure leaves no
// half-written file.
bool writeWav(const std::string& path, const std::vector<float>& samples)
{
    const std::string part = path + ".part";
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(part.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "demo-signal: cannot write '%s': %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    const sf_count_t frames = static_cast<sf_count_t>(samples.size());
    const bool written = sf_writef_float(file, samples.data(), frames) == frames;
    if (sf_close(file) != 0 || !written || std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        std::fprintf(stderr, "demo-signal: cannot write '%s'\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "Usage: demo-signal OUTPUT.wav\n"
                     "Writes 30 s of a synthesised organ (48 kHz, mono, 32-bit float).\n");
        return argc == 2 ? 0 : 2;
    }
    return writeWav(argv[1], normalise(synthesise())) ? 0 : 1;
}
