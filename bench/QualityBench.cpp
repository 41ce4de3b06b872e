// SPDX-License-Identifier: GPL-3.0-or-later
// kestrova-quality: quality per bit of the writer's WMV2 encoder on the
// synthetic camera's pictures (the test pattern, and a room as a camera
// shows it, calm and with sensor noise), against libavcodec's best real-time
// settings on the same frames.
//
// For each camera format and scene it makes the camera's frames once (the
// pictures the encoder gets in the program: CameraFrames.h) into a raw file,
// then for each quality slider position encodes them with each encoder, each
// in a process of its own, and reads every file back (FileQuality.h):
// PSNR and SSIM against the camera's frames, lined up by the frame stamps;
// the bitrate, the fullest second after the first and the largest key frame
// against the slider's bitrate; repeated pictures; and the processor time
// (user and system) of the encoding process per second of video. The
// encoders:
//
//   before          the writer's element as the repository had it before
//                   its rate control was reworked (kestrova-encode-raw-before;
//                   left out when this build could not make it)
//   after           the writer's element of this build (kestrova-encode-raw)
//   best real time  the ffmpeg command line: -c:v wmv2 -b:v B -maxrate 1.5B
//                   -bufsize B -mpv_flags +mv0 -g 240 (key frames as the
//                   profiles space them)
//   every k         (with --intervals) this build's element coding every
//                   k-th frame and showing each picture k frame times
//
//   kestrova-quality [--seconds N] [--formats F,..] [--scenes S,..]
//                    [--sliders Q,..] [--intervals K,..] [--keep DIR]
//
// Defaults: 20 s; yuy2-640x480, yuy2-1280x720, mjpg-1920x1080; pattern, calm,
// noisy; sliders 1, 6, 20; no intervals. --keep copies every file there.
#include "bench/CameraFrames.h"
#include "bench/FileQuality.h"
#include "profile/RecordingEncoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gst/gst.h>
#include <sys/resource.h>

#include <cstdio>
#include <vector>

namespace {

constexpr CameraFormat kFormats[] = {{"yuy2-640x480", "YUY2", 640, 480},
                                     {"yuy2-1280x720", "YUY2", 1280, 720},
                                     {"mjpg-1920x1080", "image/jpeg", 1920, 1080}};
constexpr double kFramesPerSecond = 30.0;

struct Encoder {
    QString name;
    QString program;
    QStringList extra;  // arguments after the common ones
    bool ffmpeg = false;
};

// Processor time, user and system, of the children that ended: the encoding,
// and reading the raw frames from the file (the same for every encoder).
double ChildrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the encoder on the raw frames; the CPU seconds it took, or a negative
// number when it failed.
double Encode(const Encoder& encoder, const CameraFormat& format, int bitrate, const QString& raw, const QString& out)
{
    QStringList args;
    if (encoder.ffmpeg) {
        const QString size = QStringLiteral("%1x%2").arg(format.width).arg(format.height);
        args = QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                           QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-s"), size,
                           QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-i"), raw,
                           QStringLiteral("-c:v"), QStringLiteral("wmv2"), QStringLiteral("-b:v"),
                           QString::number(bitrate), QStringLiteral("-maxrate"), QString::number(bitrate * 3 / 2),
                           QStringLiteral("-bufsize"), QString::number(bitrate), QStringLiteral("-mpv_flags"),
                           QStringLiteral("+mv0"), QStringLiteral("-g"), QStringLiteral("240"),
                           QStringLiteral("-f"), QStringLiteral("asf"), out};
    } else {
        args = QStringList{QString::number(format.width), QString::number(format.height), QString::number(bitrate),
                           raw, out} +
               encoder.extra;
    }
    QProcess child;
    child.setStandardErrorFile(QProcess::nullDevice());  // libavcodec reports every buffer underflow
    const double before = ChildrenCpuSeconds();
    child.start(encoder.program, args);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return -1;
    return ChildrenCpuSeconds() - before;
}

// Writes `frames` of the camera's pictures into `path`.
bool WriteFrames(const QString& scene, const CameraFormat& format, int frames, const QString& path)
{
    CameraFrames camera(scene, format);
    QFile file(path);
    if (!camera.Error().isEmpty() || !file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "%s %s: %s\n", format.name, qPrintable(scene), qPrintable(camera.Error()));
        return false;
    }
    std::vector<std::uint8_t> picture;
    for (int i = 0; i < frames; ++i) {
        if (!camera.Next(picture) ||
            file.write(reinterpret_cast<const char*>(picture.data()), qint64(picture.size())) != qint64(picture.size())) {
            std::fprintf(stderr, "%s %s: %s\n", format.name, qPrintable(scene), qPrintable(camera.Error()));
            return false;
        }
    }
    return true;
}

QStringList ListOption(QStringList& args, const QString& name, const QStringList& fallback)
{
    const int at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size())
        return fallback;
    const QStringList value = args[at + 1].split(QLatin1Char(','), Qt::SkipEmptyParts);
    args.remove(at, 2);
    return value;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("GST_PLUGIN_PATH", KX_BUILD_DIR "/plugins");
    gst_init(&argc, &argv);
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const int seconds = ListOption(args, QStringLiteral("--seconds"), {QStringLiteral("20")}).value(0).toInt();
    const QStringList formats = ListOption(args, QStringLiteral("--formats"), {});
    const QStringList scenes =
        ListOption(args, QStringLiteral("--scenes"), {QStringLiteral("pattern"), QStringLiteral("calm"), QStringLiteral("noisy")});
    const QStringList sliders =
        ListOption(args, QStringLiteral("--sliders"), {QStringLiteral("1"), QStringLiteral("6"), QStringLiteral("20")});
    const QStringList intervals = ListOption(args, QStringLiteral("--intervals"), {});
    const QStringList keep = ListOption(args, QStringLiteral("--keep"), {});
    if (!args.isEmpty() || seconds < 2) {
        std::fprintf(stderr, "usage: kestrova-quality [--seconds N] [--formats F,..] [--scenes S,..] "
                             "[--sliders Q,..] [--intervals K,..] [--keep DIR]\n");
        return 2;
    }

    const QString tools = QStringLiteral(KX_BUILD_DIR "/bench/");
    std::vector<Encoder> encoders;
    if (QFileInfo::exists(tools + QStringLiteral("kestrova-encode-raw-before")))
        encoders.push_back({QStringLiteral("before"), tools + QStringLiteral("kestrova-encode-raw-before"), {}});
    encoders.push_back({QStringLiteral("after"), tools + QStringLiteral("kestrova-encode-raw"), {}});
    encoders.push_back({QStringLiteral("best real time"), QStringLiteral("ffmpeg"), {}, true});
    for (const QString& k : intervals)
        encoders.push_back({QStringLiteral("every %1").arg(k), tools + QStringLiteral("kestrova-encode-raw"), {k}});

    std::printf("| size | scene | slider (kbit/s) | encoder | PSNR dB (worst picture) | SSIM | bitrate ÷ target | "
                "worst second ÷ target | largest key frame ÷ target | repeated pictures (longest run) | "
                "CPU s per s (user+sys) |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    QTemporaryDir dir;
    const int frames = int(seconds * kFramesPerSecond);
    for (const CameraFormat& format : kFormats) {
        if (!formats.isEmpty() && !formats.contains(QLatin1String(format.name)))
            continue;
        for (const QString& scene : scenes) {
            const QString raw = dir.filePath(QStringLiteral("frames.yuv"));
            if (!WriteFrames(scene, format, frames, raw))
                return 1;
            QFile source(raw);
            if (!source.open(QIODevice::ReadOnly))
                return 1;
            std::vector<std::uint8_t> picture(std::size_t(format.width) * std::size_t(format.height) * 3 / 2);
            const SourcePicture read = [&](std::uint64_t n) -> const std::uint8_t* {
                if (n >= std::uint64_t(frames) || !source.seek(qint64(n * picture.size())) ||
                    source.read(reinterpret_cast<char*>(picture.data()), qint64(picture.size())) != qint64(picture.size()))
                    return nullptr;
                return picture.data();
            };
            for (const QString& slider : sliders) {
                const int bitrate = RecordingEncoding(slider.toInt(), format.width, format.height).videoBitrate;
                for (const Encoder& encoder : encoders) {
                    if (!encoder.extra.isEmpty() && slider.toInt() > 5)
                        continue;  // spaced pictures are an alternative only below the default
                    const QString out =
                        dir.filePath(encoder.ffmpeg ? QStringLiteral("out.wmv") : QStringLiteral("out.mkv"));
                    QFile::remove(out);
                    const double cpu = Encode(encoder, format, bitrate, raw, out);
                    const FileQuality q = cpu >= 0 ? MeasureFile(out, read) : FileQuality{QStringLiteral("the encoder failed")};
                    if (!keep.isEmpty())
                        QFile::copy(out, QDir(keep[0]).filePath(QStringLiteral("%1-%2-%3-%4.%5")
                                                                     .arg(QLatin1String(format.name), scene, slider,
                                                                          QString(encoder.name).replace(QLatin1Char(' '), QLatin1Char('-')),
                                                                          QFileInfo(out).suffix())));
                    if (!q.error.isEmpty()) {
                        std::printf("| %dx%d | %s | %s (%d) | %s | n/a: %s |||||||\n", format.width, format.height,
                                    qPrintable(scene), qPrintable(slider), bitrate / 1000, qPrintable(encoder.name),
                                    qPrintable(q.error));
                    } else {
                        std::printf("| %dx%d | %s | %s (%d) | %s | %.2f (%.1f) | %.3f | %.3f | %.2f | %.2f | %d (%d) | %.3f |\n",
                                    format.width, format.height, qPrintable(scene), qPrintable(slider), bitrate / 1000,
                                    qPrintable(encoder.name), q.psnr, q.worstPsnr, q.ssim, q.bitrate / bitrate,
                                    q.worstSecond / bitrate, 8.0 * double(q.largestKey) / bitrate, q.repeated,
                                    q.longestRun, cpu / q.seconds);
                    }
                    std::fflush(stdout);
                }
            }
        }
    }
    return 0;
}
