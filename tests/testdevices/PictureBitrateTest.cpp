// SPDX-License-Identifier: GPL-3.0-or-later
// The camera picture gives an encoder's rate control room in both directions:
// detail enough to fill a high bitrate and little enough fixed cost to fit a
// low one.
//
// The picture is encoded here with ffmpeg, from frames the plugin made, so
// that the check does not depend on the program's own encoder element (whose
// rate control is tested with the element, in tests/media).
#include "tests/testdevices/TestPipeline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int kFrames = 300;  // 10 s at 30 fps

class PictureBitrate : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new kxtest::TempDir();
        kxtest::Pipeline pipeline("kestrovacamsrc is-live=false num-buffers=" + std::to_string(kFrames)
                                  + " ! video/x-raw,format=YUY2,width=640,height=480 ! filesink location="
                                  + Raw());
        ASSERT_TRUE(pipeline.ok()) << pipeline.parseError();
        ASSERT_NE(pipeline.SetState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        gst::Message msg =
            pipeline.WaitMessage(GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR), 30 * GST_SECOND);
        ASSERT_TRUE(msg && GST_MESSAGE_TYPE(msg.get()) == GST_MESSAGE_EOS);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Raw() { return dir_->File("camera.yuy2"); }

    static kxtest::TempDir* dir_;
};

kxtest::TempDir* PictureBitrate::dir_ = nullptr;

TEST_P(PictureBitrate, Wmv2ReachesTheTargetWithinTenPercent)
{
    const int target = GetParam();
    int status = 0;
    // A tolerance of 100 kbit lets the rate control converge within the
    // 10 s clip (libavcodec's default allows 4 Mbit of drift).
    const std::string wmv2 = kxtest::RunCommand(
        "ffmpeg -nostdin -v error -f rawvideo -pix_fmt yuyv422 -s 640x480 -r 30 -i '" + Raw()
            + "' -c:v wmv2 -b:v " + std::to_string(target) + " -bt 100000 -f rawvideo -",
        &status);
    ASSERT_EQ(status, 0);
    const double bitrate = wmv2.size() * 8.0 / (kFrames / 30.0);
    EXPECT_NEAR(bitrate / target, 1.0, 0.10) << "got " << bitrate << " bit/s";
}

// The program's default quality (q6) and its highest (q20) at 640x480.
INSTANTIATE_TEST_SUITE_P(Targets, PictureBitrate, ::testing::Values(267264, 804864));

}  // namespace
