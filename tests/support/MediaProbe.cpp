// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/MediaProbe.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include "media/gst/GstPtr.h"

namespace {
// Runs a tool to its end (at most two minutes) and returns its standard
// output; *clean: it ran and exited with 0.
QByteArray Run(const QString& program, const QStringList& args, QByteArray* errors = nullptr, bool* clean = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool finished = p.waitForFinished(120000);
    if (errors)
        *errors = p.readAllStandardError();
    if (clean)
        *clean = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return p.readAllStandardOutput();
}
}  // namespace

const ProbedStream* ProbedFile::Stream(const QString& codecType) const
{
    for (const auto& s : streams)
        if (s.codecType == codecType)
            return &s;
    return nullptr;
}

std::optional<ProbedFile> ProbeFile(const QString& path)
{
    const QByteArray out = Run(QStringLiteral("ffprobe"),
                               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                QStringLiteral("format=format_name,duration:stream=codec_type,codec_name,width,height,"
                                               "sample_rate,channels,bit_rate"),
                                QStringLiteral("-of"), QStringLiteral("json"), path});
    const QJsonDocument doc = QJsonDocument::fromJson(out);
    if (!doc.isObject() || !doc.object().contains(QLatin1String("format")))
        return std::nullopt;
    ProbedFile file;
    const QJsonObject format = doc.object().value(QLatin1String("format")).toObject();
    file.formatName = format.value(QLatin1String("format_name")).toString();
    bool ok = false;
    const double duration = format.value(QLatin1String("duration")).toString().toDouble(&ok);
    if (ok)
        file.duration = duration;
    for (const QJsonValue& v : doc.object().value(QLatin1String("streams")).toArray()) {
        const QJsonObject s = v.toObject();
        ProbedStream stream;
        stream.codecType = s.value(QLatin1String("codec_type")).toString();
        stream.codecName = s.value(QLatin1String("codec_name")).toString();
        stream.width = s.value(QLatin1String("width")).toInt();
        stream.height = s.value(QLatin1String("height")).toInt();
        stream.sampleRate = s.value(QLatin1String("sample_rate")).toString().toInt();
        stream.channels = s.value(QLatin1String("channels")).toInt();
        stream.bitRate = s.value(QLatin1String("bit_rate")).toString().toLongLong();
        file.streams.push_back(stream);
    }
    return file;
}

QString FfmpegDecodeErrors(const QString& path)
{
    // The decoded frames keep the file's own time base (-enc_time_base -1).
    // By default ffmpeg re-times them to 1/frame rate for its null output, and
    // ASF's whole milliseconds (33, 33, 34 ms at 30 fps) then put two frames
    // on one tick now and then ("non monotonically increasing dts to muxer"),
    // a complaint about its own output, not about the file.
    QByteArray errors;
    bool clean = false;
    Run(QStringLiteral("ffmpeg"),
        {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
         QStringLiteral("-enc_time_base"), QStringLiteral("-1"), QStringLiteral("-f"), QStringLiteral("null"),
         QStringLiteral("-")},
        &errors, &clean);
    const QString said = QString::fromUtf8(errors).trimmed();
    if (said.isEmpty() && !clean)
        return QStringLiteral("ffmpeg failed without a message");
    return said;
}

int FfmpegVideoFrames(const QString& path)
{
    const QByteArray out = Run(QStringLiteral("ffprobe"),
                               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                                QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                                path});
    return out.trimmed().toInt();
}

int GstreamerDecodedFrames(const QString& path)
{
    const QString description =
        QStringLiteral("filesrc location=\"%1\" ! asfdemux name=d d.video_0 ! queue ! decodebin ! fakesink name=v "
                       "signal-handoffs=true d.audio_0 ! queue ! decodebin ! fakesink")
            .arg(path);
    GError* raw = nullptr;
    gst::Element pipeline(gst_parse_launch(description.toUtf8().constData(), &raw), gst::Adopt);
    gst::Error error(raw);
    if (error || !pipeline)
        return -1;
    int frames = 0;
    gst::Element sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "v"), gst::Adopt);
    g_signal_connect(sink.get(), "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer data) {
                         ++*static_cast<int*>(data);
                     }),
                     &frames);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    gst::Bus bus(gst_element_get_bus(pipeline.get()), gst::Adopt);
    gst::Message msg(gst_bus_timed_pop_filtered(bus.get(), 60 * GST_SECOND,
                                                GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)),
                     gst::Adopt);
    const bool ok = msg && GST_MESSAGE_TYPE(msg.get()) == GST_MESSAGE_EOS;
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return ok ? frames : -1;
}

std::optional<double> GstreamerDuration(const QString& path)
{
    const QString description = QStringLiteral("filesrc location=\"%1\" ! asfdemux ! fakesink").arg(path);
    GError* raw = nullptr;
    gst::Element pipeline(gst_parse_launch(description.toUtf8().constData(), &raw), gst::Adopt);
    gst::Error error(raw);
    if (error || !pipeline)
        return std::nullopt;
    gst_element_set_state(pipeline.get(), GST_STATE_PAUSED);
    std::optional<double> seconds;
    GstState state = GST_STATE_NULL;
    if (gst_element_get_state(pipeline.get(), &state, nullptr, 30 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS) {
        gint64 duration = -1;
        if (gst_element_query_duration(pipeline.get(), GST_FORMAT_TIME, &duration) && duration > 0)
            seconds = double(duration) / GST_SECOND;
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return seconds;
}

bool ReadBack::Whole(double tolerance) const
{
    return ffmpeg && gstreamer && packetsEnd > 0 && std::abs(*ffmpeg - packetsEnd) <= tolerance &&
           std::abs(*gstreamer - packetsEnd) <= tolerance;
}

ReadBack ReadBackDurations(const QString& path)
{
    ReadBack result;
    if (const auto probed = ProbeFile(path))
        result.ffmpeg = probed->duration;
    result.gstreamer = GstreamerDuration(path);
    for (const char* kind : {"video", "audio"})
        result.packetsEnd = std::max(result.packetsEnd, StreamPacketTotals(path, QLatin1String(kind)).end);
    return result;
}

std::vector<ProbedPacket> StreamPackets(const QString& path, const QString& codecType)
{
    const QString select = codecType == QLatin1String("video") ? QStringLiteral("v:0") : QStringLiteral("a:0");
    const QByteArray out = Run(QStringLiteral("ffprobe"),
                               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), select,
                                QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time,duration_time,size,flags"),
                                QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    std::vector<ProbedPacket> packets;
    for (const QByteArray& line : out.split('\n')) {
        // pts_time,duration_time,size,flags
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() < 4)
            continue;
        bool ok = false;
        const double pts = fields[0].toDouble(&ok);
        if (!ok)
            continue;
        packets.push_back({pts, fields[1].toDouble() /* 0 for N/A */, fields[2].toLongLong(), fields[3].startsWith('K')});
    }
    return packets;
}

PacketTotals StreamPacketTotals(const QString& path, const QString& codecType)
{
    PacketTotals totals;
    double first = -1, last = 0, lastDuration = 0;
    for (const ProbedPacket& packet : StreamPackets(path, codecType)) {
        if (first < 0)
            first = packet.time;
        else if (packet.time - (last + lastDuration) > totals.longestHole) {
            totals.longestHole = packet.time - (last + lastDuration);
            totals.longestHoleAt = last + lastDuration;
        }
        last = std::max(last, packet.time);
        lastDuration = packet.duration;
        totals.bytes += packet.bytes;
        ++totals.packets;
        if (packet.key)
            ++totals.keyFrames;
    }
    if (totals.packets > 0) {
        totals.seconds = last - first + lastDuration;
        totals.end = last + lastDuration;
    }
    return totals;
}

namespace {
// Decodes the video with ffmpeg into raw frames of `pixelFormat`, `frameBytes`
// each, and hands them over one at a time (see ForEachLumaFrame).
bool ForEachRawFrame(const QString& path, const QString& pixelFormat, size_t (*frameBytes)(int width, int height),
                     const std::function<void(const uint8_t*, int, int)>& frame)
{
    const auto probed = ProbeFile(path);
    const ProbedStream* video = probed ? probed->Stream(QStringLiteral("video")) : nullptr;
    if (!video || video->width <= 0 || video->height <= 0)
        return false;
    const int width = video->width;
    const int height = video->height;
    QProcess ffmpeg;
    ffmpeg.setStandardErrorFile(QProcess::nullDevice());
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                  QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-vsync"),
                  QStringLiteral("passthrough"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                  QStringLiteral("-pix_fmt"), pixelFormat, QStringLiteral("-")});
    if (!ffmpeg.waitForStarted(30000))
        return false;
    // One frame's bytes at a time, handed over as soon as they are complete.
    std::vector<uint8_t> picture(frameBytes(width, height));
    size_t filled = 0;
    auto take = [&] {
        for (;;) {
            const qint64 got =
                ffmpeg.read(reinterpret_cast<char*>(picture.data()) + filled, qint64(picture.size() - filled));
            if (got <= 0)
                return;
            filled += size_t(got);
            if (filled == picture.size()) {
                frame(picture.data(), width, height);
                filled = 0;
            }
        }
    };
    bool stalled = false;
    while (ffmpeg.state() != QProcess::NotRunning) {
        take();
        if (!ffmpeg.waitForReadyRead(120000) && ffmpeg.state() != QProcess::NotRunning) {
            stalled = true;
            ffmpeg.kill();
            ffmpeg.waitForFinished(30000);
        }
    }
    take();  // what came with its end
    return !stalled && ffmpeg.exitStatus() == QProcess::NormalExit;
}
}  // namespace

bool ForEachLumaFrame(const QString& path, const LumaFrame& frame)
{
    return ForEachRawFrame(path, QStringLiteral("gray"),
                           [](int width, int height) { return size_t(width) * size_t(height); }, frame);
}

bool ForEachI420Frame(const QString& path, const I420Frame& frame)
{
    // Even sizes only, as the WMV2 encoder takes them.
    return ForEachRawFrame(path, QStringLiteral("yuv420p"),
                           [](int width, int height) { return size_t(width) * size_t(height) * 3 / 2; }, frame);
}
