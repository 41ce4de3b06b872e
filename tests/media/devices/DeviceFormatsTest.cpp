// SPDX-License-Identifier: GPL-3.0-or-later
// Every format a device lists is one it delivers: set through the device
// filter as a start sets it, it streams exactly those caps.
#include "media/devices/DeviceFilter.h"
#include "media/graph/FilterGraph.h"
#include "media/graph/MediaError.h"
#include "media/graph/PinList.h"
#include "tests/support/DeviceFormats.h"
#include "tests/support/Devices.h"

#include <gtest/gtest.h>

TEST(DeviceFormats, EveryListedFormatOfTheSyntheticAndReplayedDevicesStreams)
{
    const struct {
        QString name;
        bool video;
        int formats;
    } cases[] = {
        {kTestCamera, true, 11},
        {kTestMicrophone, false, 30},
        {QStringLiteral("HD Pro Webcam C920"), true, 36},
        {QStringLiteral("HD Webcam C525"), true, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const MonikerPtr device = c.video ? FindVideoDevice(c.name) : FindAudioDevice(c.name);
        ASSERT_TRUE(device);
        int formats = 0;
        const QStringList problems = FormatsThatDoNotStream(device, &formats);
        EXPECT_EQ(formats, c.formats);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    }
}

// A format the device does not offer is refused, and so is no format.
TEST(DeviceFormats, AFormatTheDeviceDoesNotOfferIsRefused)
{
    TFilterGraph graph;
    TFilter filter(graph, QStringLiteral("VideoFilter"));
    filter.BaseFilter.Moniker = FindVideoDevice(kTestCamera);
    ASSERT_TRUE(filter.BaseFilter.Moniker);
    graph.SetActive(true);
    IAMStreamConfig& config = AsStreamConfig(TPinList(AsBaseFilter(filter)).First());
    const MediaFormat unoffered = MediaFormat::FromCaps(gst::Caps(
        gst_caps_from_string("video/x-raw, format=(string)YUY2, width=(int)4096, height=(int)2160, "
                             "framerate=(fraction)30/1"),
        gst::Adopt));
    ASSERT_FALSE(unoffered.IsEmpty());
    EXPECT_EQ(config.SetFormat(unoffered), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(config.SetFormat(MediaFormat()), E_INVALIDARG);
    graph.SetActive(false);
}
