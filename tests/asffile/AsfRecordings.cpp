// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/asffile/AsfRecordings.h"

#include "media/writer/AsfWriterBranch.h"
#include "media/gst/GstPtr.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>

namespace {

using namespace std::chrono_literals;

// Video frames that reach the writer before the recording ends (30 fps).
constexpr int kFrames = 150;
// The jump: after this much stream time, every timestamp moves ahead.
constexpr GstClockTime kJumpAfter = 2 * GST_SECOND;
constexpr GstClockTime kJump = 5 * GST_SECOND;

GstPadProbeReturn CountBuffer(GstPad*, GstPadProbeInfo*, gpointer counter)
{
    ++*static_cast<std::atomic<int>*>(counter);
    return GST_PAD_PROBE_OK;
}

struct JumpState {
    std::optional<GstClockTime> first;
};

GstPadProbeReturn ShiftTimestamps(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto& state = *static_cast<JumpState*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts))
        return GST_PAD_PROBE_OK;
    if (!state.first)
        state.first = pts;
    if (pts < *state.first + kJumpAfter)
        return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_PTS(buffer) = pts + kJump;
    if (GST_CLOCK_TIME_IS_VALID(GST_BUFFER_DTS(buffer)))
        GST_BUFFER_DTS(buffer) += kJump;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

QString ErrorOf(const gst::Message& msg)
{
    GError* raw = nullptr;
    gst_message_parse_error(msg.get(), &raw, nullptr);
    gst::Error error(raw);
    return QString::fromUtf8(error ? error->message : "error");
}

// Records kFrames video frames into `path`; returns "" or what went wrong.
QString Record(const QString& path, RecordingKind kind)
{
    std::map<GstPad*, JumpState> jumps;  // declared first: outlives the pipeline
    gst::Element pipeline(gst_pipeline_new("recording"), gst::Adopt);
    gst::Element camera = gst::Make("kestrovacamsrc", "camera");
    gst::Element microphone = gst::Make("kestrovamicsrc", "microphone");
    QString error;
    std::unique_ptr<AsfWriterBranch> branch = AsfWriterBranch::Create(&error);
    if (!pipeline || !camera || !microphone || !branch)
        return QStringLiteral("cannot make the pipeline: %1").arg(error);
    gst_bin_add_many(GST_BIN(pipeline.get()), camera.get(), microphone.get(), branch->Element(), nullptr);
    gst::Pad cameraSrc(gst_element_get_static_pad(camera.get(), "src"), gst::Adopt);
    gst::Pad microphoneSrc(gst_element_get_static_pad(microphone.get(), "src"), gst::Adopt);
    if (gst_pad_link(cameraSrc.get(), branch->VideoSink()) != GST_PAD_LINK_OK ||
        gst_pad_link(microphoneSrc.get(), branch->AudioSink()) != GST_PAD_LINK_OK)
        return QStringLiteral("cannot link the devices to the writer");

    std::atomic<int> frames{0};
    gst_pad_add_probe(branch->VideoSink(), GST_PAD_PROBE_TYPE_BUFFER, CountBuffer, &frames, nullptr);
    branch->SetFileName(path);
    if (branch->PrepareToRun(&error) != S_OK)
        return QStringLiteral("PrepareToRun: %1").arg(error);
    // The muxer's pads exist once PrepareToRun has attached the inputs.
    if (kind == RecordingKind::TimestampJump) {
        gst::Element mux(gst_bin_get_by_name(GST_BIN(branch->Element()), "mux"), gst::Adopt);
        if (!mux)
            return QStringLiteral("no muxer in the writer");
        for (GList* l = GST_ELEMENT(mux.get())->sinkpads; l; l = l->next) {
            GstPad* pad = GST_PAD(l->data);
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, ShiftTimestamps, &jumps[pad], nullptr);
        }
        if (jumps.size() != 2)
            return QStringLiteral("the muxer has %1 inputs, not 2").arg(jumps.size());
    }
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return QStringLiteral("the pipeline does not start");

    gst::Bus bus(gst_element_get_bus(pipeline.get()), gst::Adopt);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (frames < kFrames) {
        gst::Message msg(gst_bus_timed_pop_filtered(bus.get(), 50 * GST_MSECOND, GST_MESSAGE_ERROR), gst::Adopt);
        if (msg) {
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
            return ErrorOf(msg);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
            return QStringLiteral("only %1 frames reached the writer").arg(int(frames));
        }
    }
    const bool finished = kind == RecordingKind::Unfinished || branch->Finish(20s);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return finished ? QString() : QStringLiteral("Finish() failed");
}

struct Store {
    QTemporaryDir dir;
    std::map<RecordingKind, QString> paths;
};

Store& TheStore()
{
    static Store store;
    return store;
}

}  // namespace

QString Recording(RecordingKind kind)
{
    Store& store = TheStore();
    const auto found = store.paths.find(kind);
    if (found != store.paths.end())
        return found->second;
    const QString path = store.dir.filePath(QStringLiteral("recording-%1.wmv").arg(int(kind)));
    const QString error = Record(path, kind);
    if (!error.isEmpty()) {
        ADD_FAILURE() << "recording failed: " << error.toStdString();
        return QString();
    }
    store.paths[kind] = path;
    return path;
}

bool CopyRecording(RecordingKind kind, const QString& path)
{
    const QString source = Recording(kind);
    QFile::remove(path);
    return !source.isEmpty() && QFile::copy(source, path) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
