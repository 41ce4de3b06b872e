// SPDX-License-Identifier: GPL-3.0-or-later
// The fault devices: what the program meets when a camera is held by another
// program, offers only H.264, exposes no output, or is pulled out.
#include "tests/testdevices/TestPipeline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

gst::Element DeviceElement(const char* displayName, const char* elementName)
{
    gst::Device device = kxtest::FindDevice(displayName);
    if (!device)
        return {};
    return gst::Element(gst_device_create_element(device.get(), elementName), gst::Adopt);
}

TEST(FaultDevices, BusyCameraFailsToOpenWithAResourceBusyError)
{
    gst::Element cam = DeviceElement("Kestrova Busy Camera", "cam");
    ASSERT_TRUE(cam);
    kxtest::Pipeline pipeline(cam);
    EXPECT_EQ(pipeline.SetState(GST_STATE_READY), GST_STATE_CHANGE_FAILURE);
    gst::Message msg = pipeline.WaitMessage(GST_MESSAGE_ERROR, GST_SECOND);
    ASSERT_TRUE(msg) << "no error on the bus";
    EXPECT_EQ(GST_MESSAGE_SRC(msg.get()), GST_OBJECT(cam.get()));
    const kxtest::ParsedError error = kxtest::ParseError(msg);
    EXPECT_EQ(error.domain, GST_RESOURCE_ERROR);
    EXPECT_EQ(error.code, GST_RESOURCE_ERROR_BUSY);
    EXPECT_EQ(error.message, "Device 'Kestrova Busy Camera' is busy");
}

TEST(FaultDevices, PinlessDeviceHasNoPads)
{
    gst::Element element = DeviceElement("Kestrova Pinless Device", "pinless");
    ASSERT_TRUE(element);
    EXPECT_EQ(element->numpads, 0);
    EXPECT_EQ(element->pads, nullptr);
    EXPECT_EQ(gst_element_class_get_pad_template_list(GST_ELEMENT_GET_CLASS(element.get())), nullptr);
    kxtest::Pipeline pipeline(element);
    EXPECT_EQ(pipeline.SetState(GST_STATE_READY), GST_STATE_CHANGE_SUCCESS);
    EXPECT_EQ(element->numpads, 0) << "no pads appear when it opens";
}

TEST(FaultDevices, H264CameraOffersOnlyH264InReady)
{
    gst::Element cam = DeviceElement("Kestrova H.264 Camera", "cam");
    ASSERT_TRUE(cam);
    kxtest::Pipeline pipeline(cam);
    ASSERT_EQ(pipeline.SetState(GST_STATE_READY), GST_STATE_CHANGE_SUCCESS);
    gst::Pad pad(gst_element_get_static_pad(cam.get(), "src"), gst::Adopt);
    ASSERT_TRUE(pad);
    gst::Caps caps(gst_pad_query_caps(pad.get(), nullptr), gst::Adopt);
    ASSERT_GE(gst_caps_get_size(caps.get()), 2u) << "a few sizes";
    for (guint i = 0; i < gst_caps_get_size(caps.get()); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps.get(), i);
        SCOPED_TRACE("structure " + std::to_string(i));
        EXPECT_TRUE(gst_structure_has_name(s, "video/x-h264"));
        EXPECT_STREQ(gst_structure_get_string(s, "stream-format"), "byte-stream");
        EXPECT_STREQ(gst_structure_get_string(s, "alignment"), "au");
        int n = 0, d = 0;
        EXPECT_TRUE(gst_structure_get_fraction(s, "framerate", &n, &d));
        EXPECT_EQ(n, 30);
        EXPECT_EQ(d, 1);
        int w = 0, h = 0;
        EXPECT_TRUE(gst_structure_get_int(s, "width", &w) && gst_structure_get_int(s, "height", &h))
            << "fixed sizes";
    }
    gst::Caps raw(gst_caps_from_string("video/x-raw; image/jpeg"), gst::Adopt);
    EXPECT_FALSE(gst_caps_can_intersect(caps.get(), raw.get())) << "no uncompressed or MJPG format";
}

TEST(FaultDevices, UnpluggedCameraFailsAfterTwoSecondsOfFrames)
{
    gst::Element cam = DeviceElement("Kestrova Unplugged Camera", "cam");
    ASSERT_TRUE(cam);
    kxtest::Pipeline pipeline("capsfilter name=filter caps=video/x-raw,width=160,height=120 ! "
                              "appsink name=sink sync=false");
    ASSERT_TRUE(pipeline.ok()) << pipeline.parseError();
    gst_bin_add(GST_BIN(pipeline.get()), cam.get());  // the bin takes its own reference
    gst::Element filter = pipeline.ByName("filter");
    ASSERT_TRUE(gst_element_link(cam.get(), filter.get()));
    ASSERT_NE(pipeline.SetState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

    gst::Message msg = pipeline.WaitMessage(GST_MESSAGE_ERROR, 10 * GST_SECOND);
    ASSERT_TRUE(msg) << "the camera never failed";
    EXPECT_EQ(GST_MESSAGE_SRC(msg.get()), GST_OBJECT(cam.get()));
    const kxtest::ParsedError error = kxtest::ParseError(msg);
    EXPECT_EQ(error.domain, GST_RESOURCE_ERROR);
    EXPECT_EQ(error.code, GST_RESOURCE_ERROR_READ);
    EXPECT_EQ(error.message, "Device was unplugged");

    // Every frame up to two seconds of running time arrived, none after.
    gst::Element sink = pipeline.ByName("sink");
    int frames = 0;
    GstClockTime first = 0, last = 0;
    while (gst::Sample sample = kxtest::Pull(sink, GST_SECOND)) {
        const GstClockTime pts = GST_BUFFER_PTS(gst_sample_get_buffer(sample.get()));
        if (frames == 0)
            first = pts;
        last = pts;
        ++frames;
    }
    EXPECT_EQ(frames, 60);
    EXPECT_LT(last - first, 2 * GST_SECOND);
}

}  // namespace
