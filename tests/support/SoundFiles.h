/*
 * Turns sound files into one vector per channel and back through libsndfile, whose buffers hold
 * the channels interleaved. Both directions copy the whole sound in one go through a temporary
 * buffer, and throw when the file cannot be opened. Audio is the form in between, and mono builds
 * one from a single list of samples.
 */
#pragma once

// Reading and writing the float WAV files that the host tests pass around.

#include <sndfile.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

struct Audio {
    int rate = 0;
    std::vector<std::vector<float>> channels;
    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

inline Audio readAudio(const std::filesystem::path& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot read " + path.string() + ": " + sf_strerror(nullptr));
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * info.channels);
    // May be fewer frames than the header announced; the channels are sized by what arrived, not
    // by info.frames.
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    Audio audio;
    audio.rate = info.samplerate;
    audio.channels.assign(info.channels, std::vector<float>(static_cast<std::size_t>(got)));
    // In a stereo file, frame 2 of the second channel (c = 1) comes from index 2 * 2 + 1 = 5.
    for (sf_count_t n = 0; n < got; ++n)
        for (int c = 0; c < info.channels; ++c)
            audio.channels[c][n] = interleaved[static_cast<std::size_t>(n) * info.channels + c];
    return audio;
}

inline void writeAudio(const std::filesystem::path& path, const Audio& audio)
{
    SF_INFO info{};
    info.samplerate = audio.rate;
    info.channels = static_cast<int>(audio.channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
    // The length is the first channel's, so the others must hold at least as many samples.
    std::vector<float> interleaved(audio.frames() * audio.channels.size());
    for (std::size_t n = 0; n < audio.frames(); ++n)
        for (std::size_t c = 0; c < audio.channels.size(); ++c)
            interleaved[n * audio.channels.size() + c] = audio.channels[c][n];
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(audio.frames()));
    sf_close(file);
}

inline Audio mono(int rate, std::vector<float> samples)
{
    Audio audio;
    audio.rate = rate;
    audio.channels.push_back(std::move(samples));
    return audio;
}
