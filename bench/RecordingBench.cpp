// Records N seconds from the synthetic camera and microphone through the
// program's own graph (the main window's components, without the dialogs)
// and prints what a user would care about: frames offered and written,
// dropped and repeated frames (read back from the frame stamps), the
// audio/video offset (beep against white square), CPU seconds per recorded
// second, peak memory, time to the first written frame and time from the
// stop to a complete file.
//
//   kestrova-bench [seconds]            all three formats, one process each
//   kestrova-bench [seconds] FORMAT     one format: yuy2-640x480, yuy2-1280x720, mjpg-1920x1080
#include "forms/Application.h"
#include "media/AsfWriter.h"
#include "media/DeviceFilter.h"
#include "media/EnumMediaType.h"
#include "media/FilterGraph.h"
#include "media/Guids.h"
#include "media/PinList.h"
#include "media/SampleGrabber.h"
#include "media/SysDevEnum.h"
#include "media/VideoWindow.h"
#include "testdevices/FrameStamp.h"
#include "tests/support/MediaProbe.h"
#include "ui/Unit1.h"
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <sys/resource.h>

namespace {
struct Format {
    const char* name;
    const char* subtype;  // as in the format's description
    int width, height;
};
constexpr Format kFormats[] = {{"yuy2-640x480", "YUY2", 640, 480},
                               {"yuy2-1280x720", "YUY2", 1280, 720},
                               {"mjpg-1920x1080", "MJPG", 1920, 1080}};

MonikerPtr Device(const Guid& category, const QString& name)
{
    TSysDevEnum devices(category);
    for (int i = 0; i < devices.CountFilters(); ++i)
        if (devices.FriendlyName(i) == name)
            return devices.GetMoniker(i);
    return nullptr;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Start of the first beep at least one second in, from the decoded sound.
double FirstBeep(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                       QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-ac"),
                                       QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("8000"),
                                       QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-")});
    p.waitForFinished(120000);
    const QByteArray pcm = p.readAllStandardOutput();
    const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
    const int n = int(pcm.size() / 2);
    for (int i = 8000; i < n; ++i)
        if (std::abs(s[i]) > 4000)
            return i / 8000.0;
    return -1;
}

// Presentation times of the decoded video frames.
std::vector<double> FrameTimes(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                        QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                        QStringLiteral("frame=best_effort_timestamp_time"), QStringLiteral("-of"),
                                        QStringLiteral("csv=p=0"), path});
    p.waitForFinished(120000);
    std::vector<double> times;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            times.push_back(line.trimmed().toDouble());
    return times;
}

int RunOne(const Format& format, int seconds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.wmv"));
    TF_Main w;
    w.VideoFilter->BaseFilter.Moniker = Device(CLSID_VideoInputDeviceCategory, QStringLiteral("Kestrova Test Camera"));
    w.AudioFilter->BaseFilter.Moniker = Device(CLSID_AudioInputDeviceCategory, QStringLiteral("Kestrova Test Microphone"));
    if (!w.VideoFilter->BaseFilter.Moniker || !w.AudioFilter->BaseFilter.Moniker) {
        std::fprintf(stderr, "synthetic devices not found\n");
        return 2;
    }
    w.FilterGraph1->SetActive(true);
    // The chosen formats, as the dialogs would pick them.
    IPin& camera = TPinList(AsBaseFilter(*w.VideoFilter)).First();
    TEnumMediaType types(camera.EnumMediaTypes());
    const QString wanted = QStringLiteral("%1 %2X%3,").arg(QLatin1String(format.subtype)).arg(format.width).arg(format.height);
    int chosen = -1;
    for (int i = 0; i < types.Count() && chosen < 0; ++i)
        if (types.MediaDescription(i).contains(wanted))
            chosen = i;
    if (chosen < 0)
        return 2;
    AsStreamConfig(camera).SetFormat(types.Items(chosen).AMMediaType());
    IPin& microphone = TPinList(AsBaseFilter(*w.AudioFilter)).First();
    AsStreamConfig(microphone).SetFormat(microphone.EnumMediaTypes().front());
    w.ASFWriter1->SetFileName(path);
    w.SetWMVProfile(format.width, format.height);
    w.RenderStreams();

    // Frames the camera offers, and when the writer takes its first one.
    static std::atomic<int> offered{0};
    static std::atomic<qint64> firstWritten{-1};
    static QElapsedTimer clock;
    offered = 0;
    firstWritten = -1;
    gst_pad_add_probe(camera.Pad(), GST_PAD_PROBE_TYPE_BUFFER,
                      [](GstPad*, GstPadProbeInfo*, gpointer) { ++offered; return GST_PAD_PROBE_OK; }, nullptr, nullptr);
    for (const auto& pin : AsBaseFilter(*w.ASFWriter1).Pins())
        if (pin->Name().startsWith(QLatin1String("Video")))
            gst_pad_add_probe(pin->Pad(), GST_PAD_PROBE_TYPE_BUFFER, [](GstPad*, GstPadProbeInfo*, gpointer) {
                qint64 none = -1;
                firstWritten.compare_exchange_strong(none, clock.nsecsElapsed());
                return GST_PAD_PROBE_OK;
            }, nullptr, nullptr);

    const double cpuBefore = CpuSeconds();
    clock.start();
    w.FilterGraph1->Play();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const qint64 stopAt = clock.nsecsElapsed();
    w.FilterGraph1->Stop();
    const bool complete = w.ASFWriter1->LastFileComplete();
    w.FilterGraph1->SetActive(false);
    const double stopSeconds = (clock.nsecsElapsed() - stopAt) / 1e9;
    const double cpu = CpuSeconds() - cpuBefore;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    // Read the file back: stamps, sync, frame counts.
    const LumaFrames luma = DecodeLuma(path);
    int dropped = 0, repeated = 0, unreadable = 0;
    std::optional<uint16_t> last;
    int firstMark = -1;
    for (size_t i = 0; i < luma.frames.size(); ++i) {
        const auto stamp = framestamp::ReadStamp(luma.frames[i].data(), luma.width, luma.width, luma.height);
        if (!stamp) {
            ++unreadable;
            continue;
        }
        if (last) {
            const int step = uint16_t(*stamp - *last);
            if (step == 0)
                ++repeated;
            else if (step > 1)
                dropped += step - 1;
        }
        last = stamp;
    }
    const std::vector<double> times = FrameTimes(path);
    for (size_t i = 0; i < luma.frames.size() && i < times.size() && firstMark < 0; ++i)
        if (times[i] >= 1.0 && framestamp::ReadSyncMark(luma.frames[i].data(), luma.width, luma.width, luma.height))
            firstMark = int(i);
    const double beep = FirstBeep(path);
    const double offsetMs = firstMark >= 0 && beep >= 0 ? (beep - times[size_t(firstMark)]) * 1000 : 0;

    std::printf("| %s | %d | %d | %zu | %d | %d | %+.0f ms | %.2f | %ld MB | %.0f ms | %.0f ms | %s |\n", format.name,
                seconds, offered.load(), luma.frames.size(), dropped, repeated, offsetMs, cpu / seconds,
                usage.ru_maxrss / 1024, firstWritten >= 0 ? firstWritten / 1e6 : -1.0, stopSeconds * 1000,
                complete && FfmpegDecodeErrors(path).isEmpty() ? "yes" : "no");
    std::fflush(stdout);
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    // The synthetic devices of this build, and no display needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("GST_PLUGIN_PATH", KX_BUILD_DIR "/plugins");
    gst_init(nullptr, nullptr);
    TApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    if (argc > 2) {
        for (const Format& f : kFormats)
            if (qstrcmp(argv[2], f.name) == 0)
                return RunOne(f, seconds);
        return 2;
    }
    std::printf("| format | s | frames offered | frames written | dropped | repeated | A/V offset | CPU s per s | "
                "peak memory | play to first frame | stop to complete file | file clean |\n"
                "|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    for (const Format& f : kFormats) {
        // One process a format, so that peak memory is each format's own.
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::number(seconds), QLatin1String(f.name)});
        child.waitForFinished(-1);
    }
    return 0;
}
