// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ReaderViews.h"

#include "media/gst/GstPtr.h"
#include "tests/support/VlcProbe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

struct CloseInput {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

int IntField(const gst::Caps& caps, const char* name)
{
    int value = 0;
    if (caps && gst_caps_get_size(caps.get()) > 0)
        gst_structure_get_int(gst_caps_get_structure(caps.get(), 0), name, &value);
    return value;
}

}  // namespace

ReaderView ViewWithFfmpeg(const QString& path)
{
    ReaderView view;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr) < 0) {
        view.said = QStringLiteral("libavformat does not open the file");
        return view;
    }
    std::unique_ptr<AVFormatContext, CloseInput> context(raw);
    if (avformat_find_stream_info(context.get(), nullptr) < 0) {
        view.said = QStringLiteral("libavformat finds no stream info");
        return view;
    }
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        const AVCodecParameters* p = stream->codecpar;
        if (stream->duration != AV_NOPTS_VALUE)
            view.duration = std::max(view.duration.value_or(0), double(stream->duration) * av_q2d(stream->time_base));
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && view.width == 0) {
            view.width = p->width;
            view.height = p->height;
            view.frameRate = av_q2d(stream->r_frame_rate);
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO && view.bitDepth == 0) {
            view.bitDepth = p->bits_per_coded_sample;
        }
    }
    return view;
}

ReaderView ViewWithGstreamer(const QString& path)
{
    ReaderView view;
    const QString description =
        QStringLiteral("filesrc location=\"%1\" ! asfdemux name=d d.video_0 ! queue ! fakesink d.audio_0 ! queue ! fakesink")
            .arg(path);
    GError* raw = nullptr;
    gst::Element pipeline(gst_parse_launch(description.toUtf8().constData(), &raw), gst::Adopt);
    gst::Error error(raw);
    if (error || !pipeline) {
        view.said = QString::fromUtf8(error ? error->message : "no pipeline");
        return view;
    }
    gst_element_set_state(pipeline.get(), GST_STATE_PAUSED);
    GstState state = GST_STATE_NULL;
    if (gst_element_get_state(pipeline.get(), &state, nullptr, 30 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS) {
        gst::Element demux(gst_bin_get_by_name(GST_BIN(pipeline.get()), "d"), gst::Adopt);
        gst::Pad videoPad(gst_element_get_static_pad(demux.get(), "video_0"), gst::Adopt);
        gst::Pad audioPad(gst_element_get_static_pad(demux.get(), "audio_0"), gst::Adopt);
        const gst::Caps video(videoPad ? gst_pad_get_current_caps(videoPad.get()) : nullptr, gst::Adopt);
        const gst::Caps audio(audioPad ? gst_pad_get_current_caps(audioPad.get()) : nullptr, gst::Adopt);
        view.width = IntField(video, "width");
        view.height = IntField(video, "height");
        int num = 0, den = 0;
        if (video && gst_caps_get_size(video.get()) > 0 &&
            gst_structure_get_fraction(gst_caps_get_structure(video.get(), 0), "framerate", &num, &den) && den > 0)
            view.frameRate = double(num) / den;
        view.bitDepth = IntField(audio, "depth");
        gint64 duration = -1;
        if (gst_element_query_duration(pipeline.get(), GST_FORMAT_TIME, &duration) && duration > 0)
            view.duration = double(duration) / GST_SECOND;
    } else {
        view.said = QStringLiteral("asfdemux did not preroll");
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return view;
}

ReaderView ViewWithMediaInfo(const QString& path)
{
    ReaderView view;
    QProcess p;
    p.start(QStringLiteral("mediainfo"), {QStringLiteral("--Output=JSON"), path});
    p.waitForFinished(120000);
    const QByteArray out = p.readAllStandardOutput();
    const QJsonArray tracks =
        QJsonDocument::fromJson(out).object().value(QLatin1String("media")).toObject().value(QLatin1String("track")).toArray();
    if (tracks.isEmpty()) {
        view.said = QStringLiteral("mediainfo: %1").arg(QString::fromUtf8(out + p.readAllStandardError()));
        return view;
    }
    // Every figure is a string.
    auto number = [](const QJsonObject& track, const char* name) {
        return track.value(QLatin1String(name)).toString().toDouble();
    };
    for (const QJsonValue& value : tracks) {
        const QJsonObject track = value.toObject();
        const QString type = track.value(QLatin1String("@type")).toString();
        if (type == QLatin1String("General") && number(track, "Duration") > 0) {
            view.duration = number(track, "Duration");
        } else if (type == QLatin1String("Video") && view.width == 0) {
            view.width = int(number(track, "Width"));
            view.height = int(number(track, "Height"));
            view.frameRate = number(track, "FrameRate");
        } else if (type == QLatin1String("Audio") && view.bitDepth == 0) {
            view.bitDepth = int(number(track, "BitDepth"));
        }
    }
    return view;
}

ReaderView ViewWithVlc(const QString& path)
{
    ReaderView view;
    const VlcReading reading = ReadWithVlc(path, 2);
    if (reading.streams.empty()) {
        view.said = reading.said;
        return view;
    }
    // "640x480"
    const QStringList size = reading.Field(QStringLiteral("Video"), QStringLiteral("Video resolution"))
                                 .split(QLatin1Char('x'));
    if (size.size() == 2) {
        view.width = size[0].toInt();
        view.height = size[1].toInt();
    }
    view.frameRate = reading.Field(QStringLiteral("Video"), QStringLiteral("Frame rate")).toDouble();
    view.bitDepth = reading.Field(QStringLiteral("Audio"), QStringLiteral("Bits per sample")).toInt();
    view.duration = reading.duration;
    return view;
}
