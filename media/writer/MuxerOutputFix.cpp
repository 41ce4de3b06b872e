// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/writer/MuxerOutputFix.h"
#include "asffile/AsfOutputRewriter.h"
#include <QDateTime>

GST_DEBUG_CATEGORY_STATIC(kx_muxeroutput_debug);
#define GST_CAT_DEFAULT kx_muxeroutput_debug

namespace {
QString Kbps(int bitrate)
{
    return QString::number((bitrate + 500) / 1000);
}

// What the file declares about itself, for the encoding of a run that
// starts now.
asf::Declared DeclaredFor(const AsfEncoding& e)
{
    asf::Declared d;
    d.creationFiletime = asf::FiletimeFromUnixMs(QDateTime::currentMSecsSinceEpoch());
    d.packetSize = MuxerOutputFix::kPacketSize;
    d.video.bitrate = quint32(e.videoBitrate);
    d.video.bufferWindowMs = quint32(e.videoBufferWindowMs);
    if (e.frameRateNum > 0 && e.frameRateDen > 0)
        d.video.avgTimePerFrameHns = quint64(10000000) * quint64(e.frameRateDen) / quint64(e.frameRateNum);
    d.video.codecName = QStringLiteral("Windows Media Video 8");
    d.video.codecDescription = QStringLiteral("WMV2, %1 kbps").arg(Kbps(e.videoBitrate));
    d.video.codecInfo = QByteArrayLiteral("WMV2");
    d.audio.bitrate = quint32(e.audioBitrate);
    d.audio.bufferWindowMs = quint32(e.audioBufferWindowMs);
    d.audio.codecName = QStringLiteral("Windows Media Audio V2");
    d.audio.codecDescription = QStringLiteral("%1 kbps, %2 kHz, %3")
                                   .arg(Kbps(e.audioBitrate), QString::number(e.sampleRate / 1000),
                                        e.channels > 1 ? QStringLiteral("stereo") : QStringLiteral("mono"));
    d.audio.codecInfo = QByteArray::fromHex("6101");  // WAVE_FORMAT_WMAUDIO2
    // WMA decodes to 16-bit samples; players show this as the sound's bit depth.
    d.audio.bitsPerSample = 16;
    // The streams' one language: the program's own, Japanese (its user's).
    d.language = QStringLiteral("ja-JP");
    return d;
}

}  // namespace

MuxerOutputFix::MuxerOutputFix() = default;
MuxerOutputFix::~MuxerOutputFix() = default;

std::shared_ptr<MuxerOutputFix> MuxerOutputFix::Install(GstElement* asfmux)
{
    GST_DEBUG_CATEGORY_INIT(kx_muxeroutput_debug, "kxmuxeroutput", 0, "the muxer's output on its way to the file");
    std::shared_ptr<MuxerOutputFix> fix(new MuxerOutputFix());
    g_object_set(asfmux, "packet-size", kPacketSize - kErrorCorrectionBytes, "padding", kHeaderRoom, nullptr);
    GstPad* src = gst_element_get_static_pad(asfmux, "src");
    gst_pad_add_probe(src, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM), OnOutput,
                      new std::shared_ptr<MuxerOutputFix>(fix),
                      [](gpointer data) { delete static_cast<std::shared_ptr<MuxerOutputFix>*>(data); });
    gst_object_unref(src);
    return fix;
}

void MuxerOutputFix::Begin(const AsfEncoding& encoding)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rewriter_ = std::make_unique<asf::AsfOutputRewriter>(DeclaredFor(encoding), kPacketSize - kErrorCorrectionBytes);
    position_ = 0;
    problemTold_ = false;
}

GstPadProbeReturn MuxerOutputFix::OnOutput(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    MuxerOutputFix& fix = **static_cast<std::shared_ptr<MuxerOutputFix>*>(data);
    std::lock_guard<std::mutex> lock(fix.mutex_);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            if (segment->format == GST_FORMAT_BYTES)
                fix.position_ = qint64(segment->start);
        }
        return GST_PAD_PROBE_OK;
    }
    if (!(info->type & GST_PAD_PROBE_TYPE_BUFFER) || !fix.rewriter_)
        return GST_PAD_PROBE_OK;
    GstBuffer* in = GST_PAD_PROBE_INFO_BUFFER(info);
    const qint64 at = fix.position_;
    fix.position_ += qint64(gst_buffer_get_size(in));
    QByteArray bytes(int(gst_buffer_get_size(in)), Qt::Uninitialized);
    gst_buffer_extract(in, 0, bytes.data(), gsize(bytes.size()));
    const QByteArray out = fix.rewriter_->Rewrite(at, bytes);
    if (!fix.problemTold_ && !fix.rewriter_->Problem().isEmpty()) {
        fix.problemTold_ = true;
        GST_WARNING_OBJECT(pad, "the file's output rewrite: %s", qPrintable(fix.rewriter_->Problem()));
    }
    if (out.isEmpty()) {
        GST_LOG_OBJECT(pad, "dropped %d bytes at %" G_GINT64_FORMAT, int(bytes.size()), gint64(at));
        return GST_PAD_PROBE_DROP;
    }
    if (out == bytes)
        return GST_PAD_PROBE_OK;
    GstBuffer* replaced = gst_buffer_new_memdup(out.constData(), gsize(out.size()));
    gst_buffer_copy_into(replaced, in, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0, 0);
    gst_buffer_unref(in);
    GST_PAD_PROBE_INFO_DATA(info) = replaced;
    return GST_PAD_PROBE_OK;
}
