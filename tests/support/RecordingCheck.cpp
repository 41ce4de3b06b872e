// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/RecordingCheck.h"
#include "testdevices/FrameStamp.h"
#include "media/gst/GstPtr.h"
#include "tests/support/MediaProbe.h"

#include <QProcess>
#include <cmath>
#include <cstdint>
#include <atomic>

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

// Squares are onsets after a frame without the mark, and count only from
// kQuietBeforeBeep into the sound, for both readers.
std::vector<double> SquareOnsets(const std::vector<double>& times, const std::vector<bool>& marks, double soundStart)
{
    std::vector<double> onsets;
    bool before = true;  // a square at the very start has no onset to see
    for (size_t i = 0; i < marks.size() && i < times.size(); ++i) {
        if (marks[i] && !before && times[i] >= soundStart + kQuietBeforeBeep)
            onsets.push_back(times[i]);
        before = marks[i];
    }
    return onsets;
}

// What the GStreamer reader collects from its two sinks: the video's fields
// from one streaming thread, the sound's from the other.
struct GstDecoded {
    std::vector<double> frameTimes;
    std::vector<bool> frameMarks;
    bool audioStarted = false;
    double soundStart = 0;
    int quiet = 0;  // samples since the sound was last loud (or began)
    std::vector<double> beeps;
    std::atomic<int> unread{0};  // buffers without a time or caps, or not mapped
};

bool CapsInts(GstPad* pad, const char* a, int* x, const char* b, int* y)
{
    gst::Caps caps(gst_pad_get_current_caps(pad), gst::Adopt);
    if (!caps || gst_caps_get_size(caps.get()) == 0)
        return false;
    const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
    return gst_structure_get_int(s, a, x) && gst_structure_get_int(s, b, y);
}

void OnVideoFrame(GstElement*, GstBuffer* buffer, GstPad* pad, gpointer data)
{
    auto* decoded = static_cast<GstDecoded*>(data);
    int width = 0, height = 0;
    GstMapInfo map;
    if (!GST_BUFFER_PTS_IS_VALID(buffer) || !CapsInts(pad, "width", &width, "height", &height) ||
        !gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        ++decoded->unread;
        return;
    }
    const int stride = (width + 3) & ~3;  // GRAY8 rows are 4-byte aligned
    bool mark = false;
    if (map.size >= size_t(stride) * height)
        mark = framestamp::ReadSyncMark(map.data, stride, width, height);
    gst_buffer_unmap(buffer, &map);
    decoded->frameTimes.push_back(double(GST_BUFFER_PTS(buffer)) / GST_SECOND);
    decoded->frameMarks.push_back(mark);
}

void OnAudio(GstElement*, GstBuffer* buffer, GstPad* pad, gpointer data)
{
    auto* decoded = static_cast<GstDecoded*>(data);
    int rate = 0, channels = 0;
    GstMapInfo map;
    if (!GST_BUFFER_PTS_IS_VALID(buffer) || !CapsInts(pad, "rate", &rate, "channels", &channels) || rate <= 0 ||
        !gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        ++decoded->unread;
        return;
    }
    const double start = double(GST_BUFFER_PTS(buffer)) / GST_SECOND;
    if (!decoded->audioStarted) {
        decoded->audioStarted = true;
        decoded->soundStart = start;
    }
    const int quietSamples = int(kQuietBeforeBeep * rate);
    const auto* s = reinterpret_cast<const int16_t*>(map.data);
    const size_t n = map.size / 2;  // mono S16
    for (size_t i = 0; i < n; ++i) {
        if (std::abs(s[i]) > 8000) {
            if (decoded->quiet >= quietSamples)
                decoded->beeps.push_back(start + double(i) / rate);
            decoded->quiet = 0;
        } else {
            ++decoded->quiet;
        }
    }
    gst_buffer_unmap(buffer, &map);
}

// Runs a pipeline description to its end; the error (if any) otherwise.
QString RunToEos(GstElement* pipeline)
{
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    gst::Bus bus(gst_element_get_bus(pipeline), gst::Adopt);
    gst::Message msg(gst_bus_timed_pop_filtered(bus.get(), 120 * GST_SECOND,
                                                GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)),
                     gst::Adopt);
    QString error;
    if (!msg) {
        error = QStringLiteral("no end of stream within 120 s");
    } else if (GST_MESSAGE_TYPE(msg.get()) == GST_MESSAGE_ERROR) {
        GError* raw = nullptr;
        gst_message_parse_error(msg.get(), &raw, nullptr);
        gst::Error e(raw);
        error = QString::fromUtf8(e ? e->message : "error");
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    return error;
}

}  // namespace

SyncMarks ReadSyncMarksGstreamer(const QString& path, QString* error)
{
    // Sync off: the sinks take the buffers as fast as they are decoded.
    // GStreamer's WMA decoder returns every frame of the stream, each at its
    // packet's time, so a sample's time is its buffer's PTS plus its index.
    const QString description =
        QStringLiteral("filesrc location=\"%1\" ! asfdemux name=d "
                       "d.video_0 ! queue ! decodebin ! videoconvert ! video/x-raw,format=GRAY8 ! "
                       "fakesink name=v sync=false signal-handoffs=true "
                       "d.audio_0 ! queue ! decodebin ! audioconvert ! audio/x-raw,format=S16LE,channels=1 ! "
                       "fakesink name=a sync=false signal-handoffs=true")
            .arg(path);
    SyncMarks marks;
    GError* raw = nullptr;
    gst::Element pipeline(gst_parse_launch(description.toUtf8().constData(), &raw), gst::Adopt);
    gst::Error parseError(raw);
    if (parseError || !pipeline) {
        if (error)
            *error = QString::fromUtf8(parseError ? parseError->message : "no pipeline");
        return marks;
    }
    GstDecoded decoded;
    gst::Element video(gst_bin_get_by_name(GST_BIN(pipeline.get()), "v"), gst::Adopt);
    gst::Element audio(gst_bin_get_by_name(GST_BIN(pipeline.get()), "a"), gst::Adopt);
    g_signal_connect(video.get(), "handoff", G_CALLBACK(OnVideoFrame), &decoded);
    g_signal_connect(audio.get(), "handoff", G_CALLBACK(OnAudio), &decoded);
    QString failure = RunToEos(pipeline.get());
    if (failure.isEmpty() && decoded.unread > 0)
        failure = QStringLiteral("%1 decoded buffers without a time or not readable").arg(decoded.unread.load());
    if (error)
        *error = failure;
    if (!failure.isEmpty())
        return marks;
    marks.beeps = decoded.beeps;
    marks.squares = SquareOnsets(decoded.frameTimes, decoded.frameMarks, decoded.soundStart);
    return marks;
}

StampRun ReadStampRun(const QString& path)
{
    StampRun run;
    std::optional<uint16_t> last;
    run.read = ForEachLumaFrame(path, [&](const uint8_t* luma, int width, int height) {
        ++run.frames;
        const auto stamp = framestamp::ReadStamp(luma, width, width, height);
        if (!stamp) {
            ++run.unreadable;
            return;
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
        run.last = *stamp;
    });
    return run;
}

std::vector<int> ReadStamps(const QString& path)
{
    std::vector<int> stamps;
    const bool read = ForEachLumaFrame(path, [&](const uint8_t* luma, int width, int height) {
        const auto stamp = framestamp::ReadStamp(luma, width, width, height);
        stamps.push_back(stamp ? int(*stamp) : -1);
    });
    return read ? stamps : std::vector<int>{};
}

SyncMarks ReadSyncMarks(const QString& path)
{
    SyncMarks marks;
    std::vector<bool> marked;
    ForEachLumaFrame(path, [&](const uint8_t* luma, int width, int height) {
        marked.push_back(framestamp::ReadSyncMark(luma, width, width, height));
    });
    const std::vector<double> times = FrameTimes(path);
    double soundStart = 0;
    marks.beeps = BeepOnsets(path, &soundStart);
    marks.squares = SquareOnsets(times, marked, soundStart);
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
