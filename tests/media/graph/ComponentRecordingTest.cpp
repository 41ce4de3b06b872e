// SPDX-License-Identifier: GPL-3.0-or-later
// A short recording made straight through the capture components: synthetic
// camera and microphone into the writer, preview through the grabber, read
// back by ffprobe, ffmpeg and GStreamer.
#include "media/writer/AsfWriter.h"
#include "media/graph/CaptureGraphBuilder.h"
#include "media/devices/DeviceFilter.h"
#include "media/graph/FilterGraph.h"
#include "media/graph/MediaError.h"
#include "media/formats/Guids.h"
#include "media/formats/MediaTypeCaps.h"
#include "media/graph/PinList.h"
#include "media/render/SampleGrabber.h"
#include "media/render/VideoWindow.h"
#include "tests/support/Devices.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/PadTally.h"
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

// Records from a synthetic camera and microphone through components sharing one TFilterGraph, then
// checks the resulting file with outside tools. Devices and file name are set before the graph
// goes active, and formats before the streams are rendered. The tallies go onto the writer's pads
// before Play, so they see the streams from their start and give the numbers the file is judged
// by. Stop comes before probing, because the duration is there only once the file has been
// finished.
TEST(ComponentRecording, CameraAndMicrophoneIntoAnAsfFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("components.wmv"));
    TFilterGraph graph;
    TFilter video(graph, QStringLiteral("VideoFilter"));
    TFilter audio(graph, QStringLiteral("AudioFilter"));
    TSampleGrabber grabber(graph, QStringLiteral("SampleGrabber1"));
    TASFWriter writer(graph, QStringLiteral("ASFWriter1"));
    QWidget panel;
    TVideoWindow window(graph, QStringLiteral("VideoWindow1"), &panel);

    video.BaseFilter.Moniker = FindVideoDevice(kTestCamera);
    audio.BaseFilter.Moniker = FindAudioDevice(kTestMicrophone);
    ASSERT_TRUE(video.BaseFilter.Moniker && audio.BaseFilter.Moniker);
    writer.SetFileName(path);
    graph.SetActive(true);

    // The camera's first format (YUY2 640x480) and the microphone's first.
    for (TFilter* device : {&video, &audio}) {
        // The pin list is a temporary that is gone after this statement, so the later uses of the
        // reference rely on the pin outliving the list.
        IPin& pin = TPinList(AsBaseFilter(*device)).First();
        const auto types = pin.EnumMediaTypes();
        ASSERT_FALSE(types.empty());
        ASSERT_EQ(AsStreamConfig(pin).SetFormat(types.front()), S_OK);
    }
    CaptureGraphBuilder& builder = graph.AsCaptureGraphBuilder();
    // Preview passes the grabber as the filter in between, so pictures go through it on their way
    // to the window. Both capture calls pass nullptr there and end at the same writer.
    ASSERT_EQ(builder.RenderStream(&PIN_CATEGORY_PREVIEW, nullptr, &AsBaseFilter(video), &AsBaseFilter(grabber),
                                   &AsBaseFilter(window)), S_OK);
    ASSERT_EQ(builder.RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, &AsBaseFilter(video), nullptr,
                                   &AsBaseFilter(writer)), S_OK);
    ASSERT_EQ(builder.RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, &AsBaseFilter(audio), nullptr,
                                   &AsBaseFilter(writer)), S_OK);

    QString graphError;
    // Read only after SetActive(false), so a failure reported while stopping or deactivating fails
    // the test too. A later failure overwrites an earlier one.
    QObject::connect(&graph, &TFilterGraph::GraphError, [&](const MediaFailure& failure) { graphError = failure.message; });
    // What the writer takes of each stream.
    std::unique_ptr<PadTally> videoTaken, audioTaken;
    // Sorted by name prefix: whatever does not start with "Video" counts as audio. The assertion
    // after the loop catches a stream without a pin.
    for (const auto& pin : AsBaseFilter(writer).Pins())
        (pin->Name().startsWith(QLatin1String("Video")) ? videoTaken : audioTaken) =
            std::make_unique<PadTally>(pin->Pad());
    ASSERT_TRUE(videoTaken && audioTaken);

    // The wait that follows runs the Qt event loop for up to 60000 ms and ends once 75 frames have
    // been shown, so a slow machine takes longer instead of failing.
    graph.Play();
    // Two and a half seconds of the camera's frames in the preview.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.FramesShown() >= 75; }, 60000))
        << "the preview showed " << window.FramesShown() << " frames";
    graph.Stop();
    EXPECT_TRUE(writer.LastFileComplete());
    QImage still;
    EXPECT_TRUE(grabber.GetBitmap(still));
    EXPECT_EQ(still.size(), QSize(640, 480));
    // The wait is an EXPECT, so a timeout does not end the test; this lower floor separates a slow
    // preview from one that showed next to nothing.
    EXPECT_GT(window.FramesShown(), 10);
    graph.SetActive(false);
    EXPECT_TRUE(graphError.isEmpty()) << graphError.toStdString();

    const auto probed = ProbeFile(path);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->formatName, QStringLiteral("asf"));
    ASSERT_TRUE(probed->duration.has_value()) << "no duration: the file was not finished";
    // The file should last as long as its longer stream: with video ending at 2.5 s and audio at
    // 2.7 s, anything from 2.1 to 3.3 s passes.
    EXPECT_NEAR(*probed->duration, std::max(videoTaken->EndSeconds(), audioTaken->EndSeconds()), 0.6);
    const ProbedStream* v = probed->Stream(QStringLiteral("video"));
    const ProbedStream* a = probed->Stream(QStringLiteral("audio"));
    ASSERT_TRUE(v && a);
    EXPECT_EQ(v->codecName, QStringLiteral("wmv2"));
    EXPECT_EQ(a->codecName, QStringLiteral("wmav2"));
    // The writer's encoding sets the frame size.
    EXPECT_EQ(v->width, writer.Encoding().width);
    EXPECT_EQ(v->height, writer.Encoding().height);
    EXPECT_EQ(FfmpegDecodeErrors(path), QString());
    // Every frame the writer took.
    const int decoded = GstreamerDecodedFrames(path);
    std::printf("frames taken %d, decoded %d\n", videoTaken->Buffers(), decoded);
    // A decoder may give more pictures than the writer took, but fewer would mean that frames were
    // lost.
    EXPECT_GE(decoded, videoTaken->Buffers());
}
