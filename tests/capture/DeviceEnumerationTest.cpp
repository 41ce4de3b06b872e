// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's device and format enumeration, on the synthetic devices.
#include "capture/SessionProbe.h"
#include "base/Exceptions.h"
#include "media/devices/DeviceFilter.h"
#include "media/formats/EnumMediaType.h"
#include "media/graph/FilterGraph.h"
#include "media/formats/Guids.h"
#include "media/devices/SysDevEnum.h"
#include "tests/support/Devices.h"
#include "tests/support/ModalWatcher.h"
#include "tests/support/ProgramWindows.h"
#include <gtest/gtest.h>

namespace {
struct Enumeration : ::testing::Test {
    Enumeration()
    {
        w.Session().Reset();
    }
    QStringList Describe(const TEnumMediaType& types)
    {
        QStringList rows;
        for (int i = 0; i < types.Count(); ++i)
            rows << types.MediaDescription(i);
        return rows;
    }
    ModalWatcher watcher;
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    TStringList rows;
};
}  // namespace

TEST_F(Enumeration, TheCameraListsItsVideoInfoFormatsRowForEntry)
{
    w.GetVideoMediaTypes(VideoDeviceIndex(kTestCamera), rows);
    ASSERT_GT(rows.Count(), 5);
    EXPECT_EQ(rows.Rows(), Describe(*SessionProbe(w.Session()).CameraFormats()));
    EXPECT_EQ(rows.Strings(0), QStringLiteral("Major Type: Video - Sub Type: YUY2 Format: VideoInfo YUY2 640X480, 16 bits"));
    for (int i = 0; i < SessionProbe(w.Session()).CameraFormats()->Count(); ++i)
        EXPECT_EQ(SessionProbe(w.Session()).CameraFormats()->Items(i).FormatType(), FORMAT_VideoInfo) << i;
    EXPECT_TRUE(rows.Rows().filter(QStringLiteral("MJPG 1920X1080")).size() == 1);
    EXPECT_FALSE(SessionProbe(w.Session()).GraphActive());
    EXPECT_TRUE(SessionProbe(w.Session()).Camera().BaseFilter.Moniker);

    // The same device again: the same rows.
    const QStringList first = rows.Rows();
    w.GetVideoMediaTypes(VideoDeviceIndex(kTestCamera), rows);
    EXPECT_EQ(rows.Rows(), first);
}

TEST_F(Enumeration, AnotherDeviceReplacesTheRowsWhole)
{
    w.GetVideoMediaTypes(VideoDeviceIndex(kTestCamera), rows);
    ASSERT_GT(rows.Count(), 0);
    // A camera with no VideoInfo format: nothing to choose, no error.
    w.GetVideoMediaTypes(VideoDeviceIndex(kH264Camera), rows);
    EXPECT_EQ(rows.Count(), 0);
    EXPECT_EQ(SessionProbe(w.Session()).CameraFormats()->Count(), 0);
    EXPECT_FALSE(SessionProbe(w.Session()).GraphActive());
    EXPECT_EQ(SessionProbe(w.Session()).Camera().BaseFilter.Moniker->FriendlyName(), kH264Camera);
}

TEST_F(Enumeration, AudioFormatsAreListedWithoutFiltering)
{
    w.GetAudioMediaTypes(AudioDeviceIndex(kTestMicrophone), rows);
    ASSERT_GT(rows.Count(), 10);
    EXPECT_EQ(rows.Rows(), Describe(*SessionProbe(w.Session()).MicrophoneFormats()));
    EXPECT_EQ(rows.Strings(0),
              QStringLiteral("Major Type: Audio - Sub Type: PCM Format: WaveFormatEx: PCM, 44100 Hertz, 16 Bits, 2 Channels"));
}

TEST_F(Enumeration, FaultDevicesRaiseTheirErrorsAndLeaveTheRowsAndTheGraphActive)
{
    w.GetVideoMediaTypes(VideoDeviceIndex(kTestCamera), rows);
    const QStringList before = rows.Rows();
    const int entries = SessionProbe(w.Session()).CameraFormats()->Count();

    try {
        w.GetVideoMediaTypes(VideoDeviceIndex(kBusyCamera), rows);
        FAIL() << "no error";
    } catch (const EDeviceError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("デバイスを開けません: Kestrova Busy Camera (デバイスまたはリソースが使用中です)"));
    }
    EXPECT_TRUE(SessionProbe(w.Session()).GraphActive());
    EXPECT_EQ(rows.Rows(), before);
    EXPECT_EQ(SessionProbe(w.Session()).CameraFormats()->Count(), entries);
    EXPECT_EQ(SessionProbe(w.Session()).Camera().BaseFilter.Moniker->FriendlyName(), kBusyCamera);  // stored all the same

    try {
        w.GetVideoMediaTypes(VideoDeviceIndex(kPinlessDevice), rows);
        FAIL() << "no error";
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("リストのインデックスが範囲を超えています (0)"));
    }
    EXPECT_TRUE(SessionProbe(w.Session()).GraphActive());
    EXPECT_EQ(rows.Rows(), before);

    // The next enumeration releases the graph left behind.
    w.GetVideoMediaTypes(VideoDeviceIndex(kTestCamera), rows);
    EXPECT_FALSE(SessionProbe(w.Session()).GraphActive());
    EXPECT_EQ(rows.Rows(), before);
}

TEST_F(Enumeration, DeviceListsAreSnapshotsInTheMonitorsOrder)
{
    ASSERT_GE(SessionProbe(w.Session()).Cameras()->CountFilters(), 5);
    QStringList names;
    for (int i = 0; i < SessionProbe(w.Session()).Cameras()->CountFilters(); ++i)
        names << SessionProbe(w.Session()).Cameras()->FriendlyName(i);
    const QStringList ours = names.filter(QStringLiteral("Kestrova "));
    EXPECT_EQ(ours, (QStringList{kTestCamera, kBusyCamera, kH264Camera, kPinlessDevice, kUnpluggedCamera,
                                 kLowLightCamera}));
    EXPECT_EQ(SessionProbe(w.Session()).Cameras()->GetMoniker(SessionProbe(w.Session()).Cameras()->CountFilters()), nullptr);
    EXPECT_EQ(SessionProbe(w.Session()).Cameras()->GetMoniker(-1), nullptr);
}

namespace {
// "YUY2 640x480 @30": the format, size and frame rate of each entry.
QStringList Entries(const TEnumMediaType& types)
{
    QStringList out;
    for (int i = 0; i < types.Count(); ++i) {
        const auto vih = VideoInfoOf(types.Items(i).AMMediaType());
        if (!vih)
            continue;
        const double fps = vih->AvgTimePerFrame > 0 ? 1e7 / double(vih->AvgTimePerFrame) : 0;
        const QString kind = types.Items(i).SubType() == MEDIASUBTYPE_MJPG ? QStringLiteral("MJPG") : QStringLiteral("YUY2");
        out << QStringLiteral("%1 %2x%3 @%4").arg(kind).arg(vih->bmiHeader.biWidth).arg(vih->bmiHeader.biHeight).arg(fps, 0, 'g', 3);
    }
    return out;
}

QStringList Grid(const QString& kind, const QStringList& sizes, const QString& rate)
{
    QStringList out;
    for (const QString& size : sizes)
        out << kind + QLatin1Char(' ') + size + QStringLiteral(" @") + rate;
    return out;
}

struct WebcamCase {
    QString name;
    QStringList expected;
};
}  // namespace

// What a user of these cameras picks from: every YUY2 and MJPG size the
// camera has, as v4l2src lists them (largest first), each at the camera's
// highest rate up to 30 fps; H.264 is not offered.
TEST_F(Enumeration, ReplayedUsbWebcamsListEverySizeAtTheirBestRate)
{
    const QStringList c920Mjpg = {"1920x1080", "1600x896", "1280x720", "960x720", "1024x576", "800x600",
                                  "864x480",   "800x448",  "640x480",  "640x360", "432x240",  "352x288",
                                  "320x240",   "320x180",  "176x144",  "160x120", "160x90"};
    const QStringList c525Sizes = {"1920x1080", "1792x1008", "1712x960", "1600x896", "1504x832", "1280x960",
                                   "1392x768",  "1280x720",  "1184x656", "960x720",  "1024x576", "960x544",
                                   "800x600",   "864x480",   "800x448",  "752x416",  "640x480",  "640x360",
                                   "544x288",   "432x240",   "352x288",  "320x240",  "320x176",  "176x144",
                                   "160x120"};
    const WebcamCase cases[] = {
        {QStringLiteral("HD Pro Webcam C920"),
         QStringList{"YUY2 2304x1536 @2", "YUY2 2304x1296 @2", "YUY2 1920x1080 @5", "YUY2 1600x896 @7.5",
                     "YUY2 1280x720 @10", "YUY2 960x720 @15", "YUY2 1024x576 @15", "YUY2 800x600 @24",
                     "YUY2 864x480 @24"} +
             Grid("YUY2", c920Mjpg.mid(7), "30") + Grid("MJPG", c920Mjpg, "30")},
        {QStringLiteral("HD Webcam C525"),
         QStringList{"YUY2 1920x1080 @5", "YUY2 1792x1008 @5", "YUY2 1712x960 @5", "YUY2 1600x896 @7.5",
                     "YUY2 1504x832 @7.5", "YUY2 1280x960 @7.5", "YUY2 1392x768 @10", "YUY2 1280x720 @10",
                     "YUY2 1184x656 @15", "YUY2 960x720 @15", "YUY2 1024x576 @15", "YUY2 960x544 @20",
                     "YUY2 800x600 @24", "YUY2 864x480 @24"} +
             Grid("YUY2", c525Sizes.mid(14), "30") + Grid("MJPG", c525Sizes, "30")},
    };
    for (const WebcamCase& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        w.GetVideoMediaTypes(VideoDeviceIndex(c.name), rows);
        EXPECT_EQ(Entries(*SessionProbe(w.Session()).CameraFormats()), c.expected);
        EXPECT_EQ(rows.Rows(), Describe(*SessionProbe(w.Session()).CameraFormats()));
        ASSERT_GT(rows.Count(), 0);
        EXPECT_TRUE(rows.Strings(0).startsWith(QStringLiteral("Major Type: Video - Sub Type: YUY2 Format: VideoInfo YUY2 ")))
            << rows.Strings(0).toStdString();
        // Listing again gives the same list.
        const QStringList first = rows.Rows();
        w.GetVideoMediaTypes(VideoDeviceIndex(c.name), rows);
        EXPECT_EQ(rows.Rows(), first);
    }
}
