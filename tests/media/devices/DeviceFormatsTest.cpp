// SPDX-License-Identifier: GPL-3.0-or-later
// Every format a device lists is one it delivers: set through the device
// filter as a start sets it, it streams exactly those caps.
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
        {kTestMicrophone, false, 28},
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
