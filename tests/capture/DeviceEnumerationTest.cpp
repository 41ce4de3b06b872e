// The main window's device and format enumeration, on the synthetic devices.
#include "base/Exceptions.h"
#include "media/DeviceFilter.h"
#include "media/EnumMediaType.h"
#include "media/FilterGraph.h"
#include "media/Guids.h"
#include "media/SysDevEnum.h"
#include "tests/support/Devices.h"
#include "tests/support/ModalWatcher.h"
#include "tests/support/ProgramWindows.h"
#include <gtest/gtest.h>

namespace {
struct Enumeration : ::testing::Test {
    Enumeration()
    {
        w.GetVideoDevides(w.VideoDevices);
        w.GetAudioDevices(w.AudioDevices);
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
    EXPECT_EQ(rows.Rows(), Describe(*w.VideoMediaTypes));
    EXPECT_EQ(rows.Strings(0), QStringLiteral("Major Type: Video - Sub Type: YUY2 Format: VideoInfo YUY2 640X480, 16 bits"));
    for (int i = 0; i < w.VideoMediaTypes->Count(); ++i)
        EXPECT_EQ(w.VideoMediaTypes->Items(i).FormatType(), FORMAT_VideoInfo) << i;
    EXPECT_TRUE(rows.Rows().filter(QStringLiteral("MJPG 1920X1080")).size() == 1);
    EXPECT_FALSE(w.FilterGraph1->Active());
    EXPECT_TRUE(w.VideoFilter->BaseFilter.Moniker);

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
    EXPECT_EQ(w.VideoMediaTypes->Count(), 0);
    EXPECT_FALSE(w.FilterGraph1->Active());
    EXPECT_EQ(w.VideoFilter->BaseFilter.Moniker->FriendlyName(), kH264Camera);
}

TEST_F(Enumeration, AudioFormatsAreListedWithoutFiltering)
{
    w.GetAudioMediaTypes(AudioDeviceIndex(kTestMicrophone), rows);
    ASSERT_GT(rows.Count(), 10);
    EXPECT_EQ(rows.Rows(), Describe(*w.AudioMediaTypes));
    EXPECT_EQ(rows.Strings(0),
              QStringLiteral("Major Type: Audio - Sub Type: PCM Format: WaveFormatEx: PCM, 44100 Hertz, 16 Bits, 2 Channels"));
}

TEST_F(Enumeration, FaultDevicesRaiseTheirErrorsAndLeaveTheRowsAndTheGraphActive)
{
    w.GetVideoMediaTypes(VideoDeviceIndex(kTestCamera), rows);
    const QStringList before = rows.Rows();
    const int entries = w.VideoMediaTypes->Count();

    EXPECT_THROW(w.GetVideoMediaTypes(VideoDeviceIndex(kBusyCamera), rows), EIntfCastError);
    EXPECT_TRUE(w.FilterGraph1->Active());
    EXPECT_EQ(rows.Rows(), before);
    EXPECT_EQ(w.VideoMediaTypes->Count(), entries);
    EXPECT_EQ(w.VideoFilter->BaseFilter.Moniker->FriendlyName(), kBusyCamera);  // stored all the same

    try {
        w.GetVideoMediaTypes(VideoDeviceIndex(kPinlessDevice), rows);
        FAIL() << "no error";
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("リストのインデックスが範囲を超えています (0)"));
    }
    EXPECT_TRUE(w.FilterGraph1->Active());
    EXPECT_EQ(rows.Rows(), before);

    // The next enumeration releases the graph left behind.
    w.GetVideoMediaTypes(VideoDeviceIndex(kTestCamera), rows);
    EXPECT_FALSE(w.FilterGraph1->Active());
    EXPECT_EQ(rows.Rows(), before);
}

TEST_F(Enumeration, DeviceListsAreSnapshotsInTheMonitorsOrder)
{
    ASSERT_GE(w.VideoDevices->CountFilters(), 5);
    QStringList names;
    for (int i = 0; i < w.VideoDevices->CountFilters(); ++i)
        names << w.VideoDevices->FriendlyName(i);
    const QStringList ours = names.filter(QStringLiteral("Kestrova "));
    EXPECT_EQ(ours, (QStringList{kTestCamera, kBusyCamera, kH264Camera, kPinlessDevice, kUnpluggedCamera}));
    EXPECT_EQ(w.VideoDevices->GetMoniker(w.VideoDevices->CountFilters()), nullptr);
    EXPECT_EQ(w.VideoDevices->GetMoniker(-1), nullptr);
}
