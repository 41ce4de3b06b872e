#include "tests/support/RecordingCheck.h"
#include "testdevices/FrameStamp.h"
#include "tests/support/MediaProbe.h"

#include <QProcess>
#include <cmath>
#include <cstdint>

namespace {

QByteArray Run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(300000);
    return p.readAllStandardOutput();
}

// Presentation times of the decoded video frames.
std::vector<double> FrameTimes(const QString& path)
{
    const QByteArray out =
        Run(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                        QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                        QStringLiteral("frame=best_effort_timestamp_time"), QStringLiteral("-of"),
                                        QStringLiteral("csv=p=0"), path});
    std::vector<double> times;
    for (const QByteArray& line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            times.push_back(line.trimmed().toDouble());
    return times;
}

// Onsets of loud sound, from the file's start, at 8000 Hz mono. The first
// decoded sample sits at the first decoded frame's time: FFmpeg's WMA decoder
// drops the stream's first two frames, so that is not the stream's start.
// A beep counts after this much quiet (its onset is then sure); the first
// one after the sound starts, too.
constexpr double kQuietBeforeBeep = 0.3;

std::vector<double> BeepOnsets(const QString& path, double* soundStart)
{
    const QByteArray first = Run(QStringLiteral("ffprobe"),
                                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                  QStringLiteral("a:0"), QStringLiteral("-show_entries"),
                                  QStringLiteral("frame=pts_time"), QStringLiteral("-read_intervals"),
                                  QStringLiteral("%+#8"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    const double offset = first.trimmed().split('\n').value(0).toDouble();
    *soundStart = offset;
    const QByteArray pcm =
        Run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                       QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-ac"),
                                       QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("8000"),
                                       QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-")});
    const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
    const int n = int(pcm.size() / 2);
    std::vector<double> onsets;
    const int quietSamples = int(kQuietBeforeBeep * 8000);
    int quiet = 0;  // samples since the sound was last loud (or began)
    for (int i = 0; i < n; ++i) {
        if (std::abs(s[i]) > 8000) {
            if (quiet >= quietSamples)
                onsets.push_back(offset + i / 8000.0);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

}  // namespace

StampRun ReadStampRun(const QString& path)
{
    const LumaFrames luma = DecodeLuma(path);
    StampRun run;
    run.frames = int(luma.frames.size());
    std::optional<uint16_t> last;
    for (const auto& frame : luma.frames) {
        const auto stamp = framestamp::ReadStamp(frame.data(), luma.width, luma.width, luma.height);
        if (!stamp) {
            ++run.unreadable;
            continue;
        }
        if (last) {
            const int step = uint16_t(*stamp - *last);
            if (step == 0)
                ++run.repeated;
            else if (step > 0x8000)
                ++run.backwards;
            else
                run.dropped += step - 1;
        }
        last = stamp;
    }
    return run;
}

SyncMarks ReadSyncMarks(const QString& path)
{
    SyncMarks marks;
    const LumaFrames luma = DecodeLuma(path);
    const std::vector<double> times = FrameTimes(path);
    double soundStart = 0;
    marks.beeps = BeepOnsets(path, &soundStart);
    bool before = true;  // a square at the very start has no onset to see
    for (size_t i = 0; i < luma.frames.size() && i < times.size(); ++i) {
        const bool mark = framestamp::ReadSyncMark(luma.frames[i].data(), luma.width, luma.width, luma.height);
        // Squares before a beep could be heard are left out.
        if (mark && !before && times[i] >= soundStart + kQuietBeforeBeep)
            marks.squares.push_back(times[i]);
        before = mark;
    }
    return marks;
}

std::vector<double> BeepsAgainstSquares(const SyncMarks& marks)
{
    std::vector<double> offsets;
    for (double square : marks.squares) {
        double best = 1e9;
        for (double beep : marks.beeps)
            if (std::abs(beep - square) < std::abs(best))
                best = beep - square;
        if (std::abs(best) < 0.5)
            offsets.push_back(best);
    }
    return offsets;
}

std::optional<double> BeepAgainstSquare(const QString& path)
{
    SyncMarks marks = ReadSyncMarks(path);
    while (!marks.squares.empty() && marks.squares.front() < 1.0)
        marks.squares.erase(marks.squares.begin());
    if (marks.squares.empty())
        return std::nullopt;
    marks.squares.resize(1);
    const std::vector<double> offsets = BeepsAgainstSquares(marks);
    if (offsets.empty())
        return std::nullopt;
    return offsets.front();
}
