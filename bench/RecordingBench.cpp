// SPDX-License-Identifier: GPL-3.0-or-later
// Records N seconds from the synthetic camera and microphone through the
// program's own recording session (without the window and its dialogs)
// and prints what a user would care about: the time from the start button to
// the video dialog showing its devices, frames offered and written, dropped,
// repeated and unreadable frames (read back from the frame stamps, one
// decoded frame at a time, so long runs fit in memory), the audio/video
// offset (beep against white square, read back through ffmpeg and through
// GStreamer, with its drift from the first pair to the last), CPU seconds
// per recorded second, peak memory, time to the first written frame, time
// from the stop to a complete file, and the preview's latency: from each
// frame's capture (its timestamp) to the paint that shows it, median and
// 95th percentile. A measurement that could not be made prints "n/a".
//
// The pipewire row records the same devices published as a camera node and
// a microphone node of a private PipeWire session (with pipewire-pulse), as
// a desktop has them: through GStreamer's pipewire provider for the camera
// and its pulse provider for the microphone.
//
// --load N runs N busy threads of the benchmark's own during the recording,
// as other work on the machine would; their CPU time is not counted as the
// recorder's. --stall S holds the video encoder still for the last S seconds
// before the stop, as a machine too busy for it or a slow disk would: the
// camera's frames wait in the capture buffer when the stop comes, and the
// stop writes them all.
//
// "Frames offered" counts the camera's frames up to the stop.
//
// --scene calm|noisy has the camera (in this process, and the one the
// PipeWire session publishes) show a room instead of the test pattern
// (KESTROVA_CAMERA_SCENE), and adds the picture's quality to each row: PSNR
// (the worst picture in brackets) and SSIM of the file's pictures against
// the camera's own frames, made again and lined up by the frame stamps
// (FileQuality.h), and the video's bitrate and fullest second after the
// first against the bitrate the slider asks for. --slider Q sets the
// quality slider (default 6).
//
//   kestrova-bench [options] [seconds]           every format, one process each
//   kestrova-bench [options] [seconds] FORMAT    one format: yuy2-640x480, yuy2-1280x720,
//                                                mjpg-1920x1080, pipewire-640x480
//   options: --load N, --stall S, --scene SCENE, --slider Q
#include "bench/CameraFrames.h"
#include "bench/FileQuality.h"
#include "capture/RecordingSession.h"
#include "capture/SessionProbe.h"
#include "media/devices/DeviceFilter.h"
#include "forms/Application.h"
#include "media/writer/AsfWriter.h"
#include "media/graph/CaptureGraphBuilder.h"
#include "media/graph/FilterGraph.h"
#include "media/render/VideoWindow.h"
#include "media/graph/MediaError.h"
#include "media/graph/PinList.h"
#include "profile/RecordingEncoding.h"
#include "media/devices/SysDevEnum.h"
#include "tests/support/CpuTime.h"
#include "tests/support/EncoderHold.h"
#include "tests/support/Devices.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/PipeWireSession.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/RecordingCheck.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <memory>
#include <cstdio>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <ctime>
#include <vector>
#include <thread>
#include <mutex>

namespace {
struct Format {
    const char* name;
    const char* pixelFormat;  // as the camera's caps name it
    int width, height;
    bool pipewire;        // the devices as PipeWire nodes
};
constexpr Format kFormats[] = {{"yuy2-640x480", "YUY2", 640, 480, false},
                               {"yuy2-1280x720", "YUY2", 1280, 720, false},
                               {"mjpg-1920x1080", "image/jpeg", 1920, 1080, false},
                               {"pipewire-640x480", "YUY2", 640, 480, true}};
const QString kPipeWireCamera = QStringLiteral("Kestrova PipeWire Camera");
const QString kPipeWireMicrophone = QStringLiteral("Kestrova PipeWire Microphone");

// Whether a camera's format list entry is the format a row of the table names.
bool IsFormat(const TMediaType& entry, const Format& format)
{
    const MediaFormat& offered = entry.Format();
    return offered.IsVideo() && offered.PixelFormat() == QLatin1String(format.pixelFormat) &&
           offered.Width() == format.width && offered.Height() == format.height;
}

// The slider's position when the program starts.
constexpr int kDefaultQuality = 6;

// How the run is set up beyond the format.
struct RunOptions {
    int seconds = 10;
    int load = 0;
    int stall = 0;
    QString scene = QStringLiteral("pattern");
    int slider = kDefaultQuality;
};

const QString kNotAvailable = QStringLiteral("n/a");

// Threads that keep a processor busy until stopped, and the CPU time they used.
class BusyLoad {
public:
    explicit BusyLoad(int threads)
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] {
                volatile unsigned spin = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    spin = spin + 1;
                timespec used{};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
                std::lock_guard<std::mutex> lock(mutex_);
                seconds_ += double(used.tv_sec) + double(used.tv_nsec) / 1e9;
            });
    }
    ~BusyLoad() { Stop(); }
    // Stops the threads; the CPU seconds they used.
    double Stop()
    {
        stop_ = true;
        for (std::thread& t : threads_)
            if (t.joinable())
                t.join();
        std::lock_guard<std::mutex> lock(mutex_);
        return seconds_;
    }

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    double seconds_ = 0;
    std::vector<std::thread> threads_;
};

// Processor seconds a synthetic device (the element, or one in the bin)
// spent painting and compressing its frames or making its sound: what a real
// device does in its own hardware. 0 for a device of another process
// (PipeWire's).
double DevicePaintingSeconds(GstElement* element)
{
    if (!element)
        return 0;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "painting-time")) {
        guint64 ns = 0;
        g_object_get(element, "painting-time", &ns, nullptr);
        return double(ns) / 1e9;
    }
    double seconds = 0;
    if (GST_IS_BIN(element))
        for (GList* child = GST_BIN_CHILDREN(element); child; child = child->next)
            seconds += DevicePaintingSeconds(GST_ELEMENT(child->data));
    return seconds;
}

// A count, or n/a when it could not be read.
QString Count(bool known, int n)
{
    return known ? QString::number(n) : kNotAvailable;
}

// Seconds as "1.23 s" or milliseconds as "45 ms", or n/a when unknown.
QString Seconds(std::optional<double> s)
{
    return s ? QStringLiteral("%1 s").arg(*s, 0, 'f', 2) : kNotAvailable;
}
QString Milliseconds(std::optional<double> s)
{
    return s ? QStringLiteral("%1 ms").arg(*s * 1000, 0, 'f', 0) : kNotAvailable;
}

// The median and the 95th percentile of the latencies (ns) as "38 / 45 ms".
QString LatencyText(std::vector<qint64> latencies)
{
    if (latencies.empty())
        return kNotAvailable;
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double fraction) {
        const std::size_t i = std::size_t(std::ceil(fraction * double(latencies.size()))) - 1;
        return double(latencies[std::min(i, latencies.size() - 1)]) / 1e6;
    };
    return QStringLiteral("%1 / %2 ms").arg(at(0.5), 0, 'f', 0).arg(at(0.95), 0, 'f', 0);
}

// Seconds from a click on the start button to the video dialog showing its
// devices (the first click of the run, as a user's first); the dialog is
// then cancelled. None when it never showed devices.
std::optional<double> StartToDeviceDialog()
{
    ProgramWindows windows;
    QElapsedTimer clock;
    std::optional<double> seconds;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (F_SelectVideo->isVisible() && F_SelectVideo->LB_VideoDevice->count() > 0) {
            seconds = clock.nsecsElapsed() / 1e9;
            poll.stop();
            F_SelectVideo->B_Cancel->click();
        }
    });
    poll.start(1);
    clock.start();
    windows.main->B_Start->click();
    return seconds;
}

// The size of the preview in the main window as the program opens it.
QSize DefaultPreviewSize()
{
    ProgramWindows windows;
    windows.main->show();
    QCoreApplication::processEvents();
    return windows.main->Session().Preview()->size();
}

// The beep against the white square through both readers: the mean of
// every pair each one finds, and how far the last pair is from the first.
QString SyncText(const SyncMarks& ffmpeg, const SyncMarks& gstreamer)
{
    const std::vector<double> a = BeepsAgainstSquares(ffmpeg);
    const std::vector<double> b = BeepsAgainstSquares(gstreamer);
    auto mean = [](const std::vector<double>& v) {
        if (v.empty())
            return kNotAvailable;
        double sum = 0;
        for (double x : v)
            sum += x;
        return QString::number(sum / double(v.size()) * 1000, 'f', 0);
    };
    auto drift = [](const std::vector<double>& v) {
        return v.size() > 1 ? QString::number((v.back() - v.front()) * 1000, 'f', 0) : kNotAvailable;
    };
    return QStringLiteral("%1 / %2 ms (%3 / %4 ms)").arg(mean(a), mean(b), drift(a), drift(b));
}

// The file's pictures against the camera's own frames, and its bitrate
// against the slider's: "PSNR (worst) | SSIM | bitrate ÷ target | worst
// second ÷ target", or n/a for the test pattern (its sync mark follows the
// live camera's clock, which cannot be made again).
QString QualityText(const QString& path, const QString& scene, const Format& format, int bitrate)
{
    const QString none = QStringLiteral("%1 | %1 | %1 | %1").arg(kNotAvailable);
    if (scene == QLatin1String("pattern"))
        return none;
    CameraFrames camera(scene, CameraFormat{format.name, format.pixelFormat, format.width, format.height});
    std::vector<std::uint8_t> picture;
    const FileQuality q =
        MeasureFile(path, [&](std::uint64_t n) { return camera.Frame(n, picture) ? picture.data() : nullptr; });
    if (!q.error.isEmpty()) {
        std::fprintf(stderr, "quality: %s\n", qPrintable(q.error));
        return none;
    }
    return QStringLiteral("%1 (%2) | %3 | %4 | %5")
        .arg(q.psnr, 0, 'f', 2)
        .arg(q.worstPsnr, 0, 'f', 1)
        .arg(q.ssim, 0, 'f', 3)
        .arg(q.bitrate / bitrate, 0, 'f', 3)
        .arg(q.worstSecond / bitrate, 0, 'f', 2);
}

int RunOne(const Format& format, const RunOptions& options)
{
    const int seconds = options.seconds, load = options.load, stall = options.stall;
    std::unique_ptr<PipeWireSession> session;
    if (format.pipewire) {
        session = std::make_unique<PipeWireSession>();
        if (!session->Started() || !session->AddCamera(kPipeWireCamera) || !session->AddMicrophone(kPipeWireMicrophone)) {
            std::fprintf(stderr, "PipeWire session: %s\n", qPrintable(session->Error()));
            return 2;
        }
    }
    const std::optional<double> toDialog = StartToDeviceDialog();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.wmv"));
    RecordingSession recorder;
    // The preview is shown and painted at the size the program gives it.
    recorder.Preview()->resize(DefaultPreviewSize());
    recorder.Preview()->show();
    recorder.CreateLists();
    const QString cameraName = format.pipewire ? kPipeWireCamera : QStringLiteral("Kestrova Test Camera");
    const QString microphoneName = format.pipewire ? kPipeWireMicrophone : QStringLiteral("Kestrova Test Microphone");
    const SessionProbe probe(recorder);
    QObject::connect(&probe.Graph(), &TFilterGraph::GraphError, [](const MediaFailure& failure) {
        std::fprintf(stderr, "%s: %s (%08X)\n", qPrintable(failure.component), qPrintable(failure.message),
                     uint32_t(failure.code));
    });
    // The devices and formats, chosen as in the dialogs.
    recorder.Reset();
    const int cameraRow = recorder.CameraNames().indexOf(cameraName);
    const int microphoneRow = recorder.MicrophoneNames().indexOf(microphoneName);
    if (cameraRow < 0 || microphoneRow < 0) {
        std::fprintf(stderr, "devices not found: %s, %s\n", qPrintable(cameraName), qPrintable(microphoneName));
        return 2;
    }
    recorder.GetVideoMediaTypes(cameraRow);
    int chosen = -1;
    for (int i = 0; i < probe.CameraFormats()->Count() && chosen < 0; ++i)
        if (IsFormat(probe.CameraFormats()->Items(i), format))
            chosen = i;
    if (chosen < 0)
        return 2;
    recorder.GetAudioMediaTypes(microphoneRow);
    RecordingPlan plan{recorder.VideoChoice(cameraRow, chosen), recorder.AudioChoice(microphoneRow, 0), path,
                       RecordingEncoding(options.slider, format.width, format.height)};
    recorder.Open(plan.camera, plan.microphone);
    IPin& camera = TPinList(AsBaseFilter(probe.Camera())).First();

    // Frames the camera offers, and when the writer takes its first one.
    static std::atomic<int> offered{0};
    static std::atomic<qint64> firstWritten{-1};
    static QElapsedTimer clock;
    offered = 0;
    firstWritten = -1;
    gst_pad_add_probe(camera.Pad(), GST_PAD_PROBE_TYPE_BUFFER,
                      [](GstPad*, GstPadProbeInfo*, gpointer) { ++offered; return GST_PAD_PROBE_OK; }, nullptr, nullptr);
    for (const auto& pin : AsBaseFilter(probe.Writer()).Pins())
        if (pin->Name().startsWith(QLatin1String("Video")))
            gst_pad_add_probe(pin->Pad(), GST_PAD_PROBE_TYPE_BUFFER, [](GstPad*, GstPadProbeInfo*, gpointer) {
                qint64 none = -1;
                firstWritten.compare_exchange_strong(none, clock.nsecsElapsed());
                return GST_PAD_PROBE_OK;
            }, nullptr, nullptr);

    // How long each frame painted during the recording took from its capture.
    std::vector<qint64> latencies;
    QObject::connect(recorder.Preview(), &TVideoWindow::FramePainted, [&](qint64 latency) {
        if (recorder.CurrentState() == RecordingSession::State::Recording)
            latencies.push_back(latency);
    });

    BusyLoad busy(load);
    const double cpuBefore = CpuSeconds();
    clock.start();
    recorder.Start(plan);
    QEventLoop loop;
    std::unique_ptr<EncoderHold> hold;
    if (stall > 0)
        QTimer::singleShot(std::max(0, seconds - stall) * 1000, &loop,
                           [&] { hold = std::make_unique<EncoderHold>(probe.Writer()); });
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const qint64 stopAt = clock.nsecsElapsed();
    const double paintingSeconds = DevicePaintingSeconds(probe.Camera().CurrentFilter()->Element())
                                   + DevicePaintingSeconds(probe.Microphone().CurrentFilter()->Element());
    const CameraFrameCounts frames = recorder.CameraFrames();
    RecordingResult result;
    QObject::connect(&recorder, &RecordingSession::Finished, &loop, [&](const RecordingResult& finished) {
        result = finished;
        loop.quit();
    });
    const int offeredBeforeStop = offered;
    recorder.Stop();
    hold.reset();
    loop.exec();
    const double stopSeconds = (clock.nsecsElapsed() - stopAt) / 1e9;
    const double busySeconds = busy.Stop();
    const double cpu = CpuSeconds() - cpuBefore - busySeconds - paintingSeconds;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    // KESTROVA_BENCH_KEEP=FOLDER keeps each recording there, for a closer look.
    if (qEnvironmentVariableIsSet("KESTROVA_BENCH_KEEP"))
        QFile::copy(path, QDir(qEnvironmentVariable("KESTROVA_BENCH_KEEP")).filePath(QLatin1String(format.name) + QStringLiteral(".wmv")));

    // Read the file back: stamps, sync, frame counts.
    const StampRun stamps = ReadStampRun(path);
    // The room has no white square.
    const QString sync = options.scene == QLatin1String("pattern")
                             ? SyncText(ReadSyncMarks(path), ReadSyncMarksGstreamer(path))
                             : QStringLiteral("%1 (%1)").arg(kNotAvailable);
    const QString errors = FfmpegDecodeErrors(path);
    const QString quality = QualityText(path, options.scene, format, plan.encoding.videoBitrate);

    std::optional<double> toFirstFrame;
    if (firstWritten >= 0)
        toFirstFrame = firstWritten / 1e9;
    std::printf("| %s | %d | %s | %d | %d | %s | %s | %llu | %llu | %s | %s | %s | %.2f | %.2f | %ld MB | %s | %s | %s | %s | %s |\n",
                format.name, load, qPrintable(Seconds(toDialog)), seconds, offeredBeforeStop,
                qPrintable(Count(stamps.read, stamps.frames)), qPrintable(Count(stamps.read, stamps.dropped)),
                static_cast<unsigned long long>(result.lost),
                static_cast<unsigned long long>(frames.previewHeld), qPrintable(Count(stamps.read, stamps.repeated)),
                qPrintable(Count(stamps.read, stamps.unreadable)), qPrintable(sync), cpu / seconds,
                paintingSeconds / seconds,
                usage.ru_maxrss / 1024, qPrintable(Milliseconds(toFirstFrame)), qPrintable(Milliseconds(stopSeconds)),
                qPrintable(LatencyText(latencies)), !result.complete ? "no (unfinished)" : errors.isEmpty() ? "yes" : "no (decode errors)",
                qPrintable(quality));
    if (!errors.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(errors));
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
    QStringList args = QCoreApplication::arguments().mid(1);
    RunOptions options;
    while (args.size() >= 2 && args[0].startsWith(QLatin1String("--"))) {
        if (args[0] == QLatin1String("--load"))
            options.load = std::max(0, args[1].toInt());
        else if (args[0] == QLatin1String("--stall"))
            options.stall = std::max(0, args[1].toInt());
        else if (args[0] == QLatin1String("--scene"))
            options.scene = args[1];
        else if (args[0] == QLatin1String("--slider"))
            options.slider = std::clamp(args[1].toInt(), 1, 20);
        else
            return 2;
        args = args.mid(2);
    }
    if (options.scene != QLatin1String("pattern") && options.scene != QLatin1String("calm") &&
        options.scene != QLatin1String("noisy"))
        return 2;
    // The cameras made from here on, and the publishers' (which inherit it).
    qputenv("KESTROVA_CAMERA_SCENE", options.scene.toUtf8());
    options.seconds = !args.isEmpty() ? std::max(1, args[0].toInt()) : 10;
    if (args.size() > 1) {
        for (const Format& f : kFormats)
            if (args[1] == QLatin1String(f.name))
                return RunOne(f, options);
        return 2;
    }
    std::printf("| format | load | start to device dialog | s | frames offered | frames written | dropped | lost (said) | "
                "preview held | repeated | unreadable | A/V offset: ffmpeg / GStreamer (drift) | CPU s per s | "
                "devices' own work, left out | peak memory | play to first frame | stop to complete file | "
                "preview latency: median / p95 | file clean | PSNR dB (worst) | SSIM | bitrate ÷ target | "
                "worst second ÷ target |\n"
                "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    for (const Format& f : kFormats) {
        // One process a format, so that peak memory is each format's own.
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--load"), QString::number(options.load), QStringLiteral("--stall"),
                     QString::number(options.stall), QStringLiteral("--scene"), options.scene,
                     QStringLiteral("--slider"), QString::number(options.slider), QString::number(options.seconds),
                     QLatin1String(f.name)});
        child.waitForFinished(-1);
    }
    return 0;
}
