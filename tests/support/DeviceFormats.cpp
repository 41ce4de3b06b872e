// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/DeviceFormats.h"

#include "media/devices/DeviceFilter.h"
#include "media/formats/EnumMediaType.h"
#include "media/graph/FilterGraph.h"
#include "media/formats/Guids.h"
#include "media/graph/PinList.h"

#include <gst/app/gstappsink.h>

namespace {

// The caps the pin's caps filter holds.
gst::Caps FilterCaps(const IPin& pin)
{
    gst::Pad target(gst_ghost_pad_get_target(GST_GHOST_PAD(pin.Pad())), gst::Adopt);
    gst::Element filter(target ? gst_pad_get_parent_element(target.get()) : nullptr, gst::Adopt);
    GstCaps* caps = nullptr;
    if (filter)
        g_object_get(filter.get(), "caps", &caps, nullptr);
    return gst::Caps(caps, gst::Adopt);
}

// Runs the filter into an appsink and checks the first buffer's caps.
QString StreamOnce(TFilterGraph& graph, IPin& pin, const MediaFormat& format)
{
    if (Failed(AsStreamConfig(pin).SetFormat(format)))
        return QStringLiteral("refused by SetFormat");
    // The format's caps, exactly, are what the device is held to.
    const gst::Caps held = FilterCaps(pin);
    if (!held || !gst_caps_is_strictly_equal(held.get(), format.Caps())) {
        gst::String text(held ? gst_caps_to_string(held.get()) : g_strdup("nothing"));
        return QStringLiteral("the caps filter holds %1").arg(QString::fromUtf8(text.get()));
    }
    gst::Element sink = gst::Make("appsink");
    g_object_set(sink.get(), "sync", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
    gst_bin_add(GST_BIN(graph.Pipeline()), sink.get());
    gst::Pad sinkPad(gst_element_get_static_pad(sink.get(), "sink"), gst::Adopt);
    QString problem;
    if (gst_pad_link(pin.Pad(), sinkPad.get()) != GST_PAD_LINK_OK) {
        problem = QStringLiteral("cannot link");
    } else {
        gst_element_set_state(GST_ELEMENT(graph.Pipeline()), GST_STATE_PLAYING);
        gst::Sample sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 20 * GST_SECOND), gst::Adopt);
        if (!sample) {
            problem = QStringLiteral("no buffer");
        } else {
            if (!gst_caps_is_subset(gst_sample_get_caps(sample.get()), format.Caps())) {
                gst::String got(gst_caps_to_string(gst_sample_get_caps(sample.get())));
                problem = QStringLiteral("streamed %1").arg(QString::fromUtf8(got.get()));
            }
        }
        gst_element_set_state(GST_ELEMENT(graph.Pipeline()), GST_STATE_READY);
        gst_pad_unlink(pin.Pad(), sinkPad.get());
    }
    gst_element_set_state(sink.get(), GST_STATE_NULL);
    gst_bin_remove(GST_BIN(graph.Pipeline()), sink.get());
    return problem;
}

}  // namespace

QStringList FormatsThatDoNotStream(const MonikerPtr& device, int* formats)
{
    TFilterGraph graph;
    TFilter filter(graph, QStringLiteral("Device"));
    filter.BaseFilter.Moniker = device;
    graph.SetActive(true);
    IPin& pin = TPinList(AsBaseFilter(filter)).First();
    const TEnumMediaType types(pin.EnumMediaTypes());
    QStringList problems;
    int tried = 0;
    for (int i = 0; i < types.Count(); ++i) {
        // What the dialogs offer: video described by a video info header, and sound.
        const Guid& format = types.Items(i).FormatType();
        if (format != FORMAT_VideoInfo && format != FORMAT_WaveFormatEx)
            continue;
        ++tried;
        const QString problem = StreamOnce(graph, pin, types.Items(i).Format());
        if (!problem.isEmpty())
            problems << types.MediaDescription(i) + QStringLiteral(": ") + problem;
    }
    if (formats)
        *formats = tried;
    graph.SetActive(false);
    return problems;
}
