// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/SoundLevels.h"
#include "tests/support/MediaProbe.h"

#include <QProcess>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {
struct Sound {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved
};

std::optional<Sound> Decode(const QString& path)
{
    const auto probed = ProbeFile(path);
    const ProbedStream* audio = probed ? probed->Stream(QStringLiteral("audio")) : nullptr;
    if (!audio || audio->sampleRate <= 0 || audio->channels <= 0)
        return std::nullopt;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                            QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-f"),
                                            QStringLiteral("f32le"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0)
        return std::nullopt;
    const QByteArray pcm = ffmpeg.readAllStandardOutput();
    Sound sound{audio->sampleRate, audio->channels, std::vector<float>(std::size_t(pcm.size()) / sizeof(float))};
    std::copy_n(reinterpret_cast<const char*>(pcm.constData()), sound.samples.size() * sizeof(float),
                reinterpret_cast<char*>(sound.samples.data()));
    if (sound.samples.empty())
        return std::nullopt;
    return sound;
}

double Db(double level)
{
    return level > 0 ? 20 * std::log10(level) : -200;
}
}  // namespace

std::optional<BeepLevels> ReadBeepLevels(const QString& path)
{
    const std::optional<Sound> sound = Decode(path);
    if (!sound)
        return std::nullopt;
    const int c = sound->channels;
    const std::size_t frames = sound->samples.size() / std::size_t(c);
    auto loudest = [&](std::size_t f) {
        float v = 0;
        for (int i = 0; i < c; ++i)
            v = std::max(v, std::fabs(sound->samples[f * std::size_t(c) + std::size_t(i)]));
        return v;
    };
    // A beep begins where the sound rises above a tenth of full scale after
    // 300 ms below it.
    const std::size_t quietBefore = std::size_t(0.3 * sound->rate);
    const std::size_t from = std::size_t(0.02 * sound->rate), to = std::size_t(0.08 * sound->rate);
    BeepLevels levels;
    levels.channels = c;
    std::size_t quiet = quietBefore;
    for (std::size_t f = 0; f < frames; ++f) {
        if (loudest(f) < 0.1f) {
            ++quiet;
            continue;
        }
        const bool onset = quiet >= quietBefore;
        quiet = 0;
        if (!onset || f + to > frames)
            continue;
        ++levels.beeps;
        for (int i = 0; i < c; ++i) {
            double squares = 0;
            for (std::size_t g = f + from; g < f + to; ++g) {
                const double v = sound->samples[g * std::size_t(c) + std::size_t(i)];
                squares += v * v;
                levels.peakDb = std::max(levels.peakDb, Db(std::fabs(v)));
            }
            levels.rmsDb = std::max(levels.rmsDb, Db(std::sqrt(squares / double(to - from))));
        }
    }
    return levels;
}

std::optional<SilentStretch> LongestSilence(const QString& path, double floorDb)
{
    const std::optional<Sound> sound = Decode(path);
    if (!sound)
        return std::nullopt;
    const float floor = float(std::pow(10.0, floorDb / 20));
    const std::size_t c = std::size_t(sound->channels);
    SilentStretch longest;
    std::size_t run = 0;
    const std::size_t frames = sound->samples.size() / c;
    for (std::size_t f = 0; f <= frames; ++f) {
        bool silent = f < frames;
        for (std::size_t i = 0; silent && i < c; ++i)
            silent = std::fabs(sound->samples[f * c + i]) < floor;
        if (silent) {
            ++run;
            continue;
        }
        if (double(run) / sound->rate > longest.seconds)
            longest = {double(run) / sound->rate, double(f - run) / sound->rate};
        run = 0;
    }
    return longest;
}
