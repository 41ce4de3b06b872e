// SPDX-License-Identifier: GPL-3.0-or-later
// A format keeps the caps the list made for it exactly: device caps ->
// format -> caps, with the frame rate as its fraction, and the row text made
// from those caps.
#include "media/formats/EnumMediaType.h"
#include "media/formats/MediaFormat.h"
#include "media/formats/MediaTypeCaps.h"
#include "tests/media/formats/CapsText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testcaps::Parse;
using testcaps::ToString;

// Each row goes from device caps to the listed format, from that format's caps to a second format,
// and compares both with the expected caps. A field that is lost, added or rounded on the way
// shows up as a difference.
TEST(MediaFormat, DeviceCapsToFormatToCapsIsExact)
{
    struct Row {
        const char* what;
        const char* device;  // what the device offers
        // A zero-based index into the listed formats. For the caps offering S16LE and S24LE, entry
        // 1 is the S24LE format.
        size_t entry;        // which of the listed formats
        const char* caps;    // that format's caps, exactly
        // video: width, height, rate; sound: rate, channels, bits
        int a, b, c, d;
        // Raw video gives the format name from its caps, JPEG gives its media type name, and sound
        // gives an empty text.
        const char* pixelFormat;
        const char* row;  // the row text
    };
    // The expected caps are not just a copy of the device's. A pixel-aspect-ratio of 1/1 is
    // dropped, two-channel sound without positions gains channel-mask 0x3, and mono gains no mask.
    // From a list of rates the highest one up to 30 is taken, so 60, 30 and 15 give 30/1, while
    // 15/2 and 5/1 give 15/2.
    const Row rows[] = {
        {"raw 640x480 at 30/1", "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
                                "pixel-aspect-ratio=(fraction)1/1, framerate=(fraction)30/1",
         0, "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, framerate=(fraction)30/1",
         640, 480, 30, 1, "YUY2", "Major Type: Video - Sub Type: YUY2 Format: VideoInfo YUY2 640X480, 16 bits"},
        {"raw at 30000/1001", "video/x-raw, format=(string)NV12, width=(int)352, height=(int)288, "
                              "framerate=(fraction)30000/1001",
         0, "video/x-raw, format=(string)NV12, width=(int)352, height=(int)288, framerate=(fraction)30000/1001",
         352, 288, 30000, 1001, "NV12", "Major Type: Video - Sub Type: NV12 Format: VideoInfo NV12 352X288, 12 bits"},
        {"raw at 15/2 from a rate list", "video/x-raw, format=(string)YUY2, width=(int)1280, height=(int)720, "
                                         "framerate=(fraction){ 15/2, 5/1 }",
         0, "video/x-raw, format=(string)YUY2, width=(int)1280, height=(int)720, framerate=(fraction)15/2",
         1280, 720, 15, 2, "YUY2", "Major Type: Video - Sub Type: YUY2 Format: VideoInfo YUY2 1280X720, 16 bits"},
        {"MJPG row", "image/jpeg, width=(int)1920, height=(int)1080, pixel-aspect-ratio=(fraction)1/1, "
                     "framerate=(fraction){ 60/1, 30/1, 15/1 }",
         0, "image/jpeg, width=(int)1920, height=(int)1080, framerate=(fraction)30/1",
         1920, 1080, 30, 1, "image/jpeg", "Major Type: Video - Sub Type: MJPG Format: VideoInfo MJPG 1920X1080, 24 bits"},
        // Sizes and rate from ranges: the second standard size, at the
        // range's top rate, which is below 30 frames a second.
        {"from a size and rate range", "video/x-raw, format=(string)I420, width=(int)[ 32, 1920, 2 ], "
                                       "height=(int)[ 32, 1080, 2 ], framerate=(fraction)[ 1/1, 24000/1001 ]",
         1, "video/x-raw, format=(string)I420, width=(int)176, height=(int)144, framerate=(fraction)24000/1001",
         176, 144, 24000, 1001, "I420", "Major Type: Video - Sub Type: I420 Format: VideoInfo I420 176X144, 12 bits"},
        {"from a rate range reaching past 30", "video/x-raw, format=(string)BGR, width=(int)320, height=(int)240, "
                                               "framerate=(fraction)[ 15/2, 60/1 ]",
         0, "video/x-raw, format=(string)BGR, width=(int)320, height=(int)240, framerate=(fraction)30/1",
         320, 240, 30, 1, "BGR", "Major Type: Video - Sub Type: RGB24 Format: VideoInfo RGB 320X240, 24 bits"},
        {"S16LE 48000 stereo", "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)48000, "
                               "channels=(int)2, channel-mask=(bitmask)0x0000000000000003",
         0, "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)48000, channels=(int)2, "
            "channel-mask=(bitmask)0x0000000000000003",
         48000, 2, 16, 0, "", "Major Type: Audio - Sub Type: PCM Format: WaveFormatEx: PCM, 48000 Hertz, 16 Bits, 2 Channels"},
        {"U8 8000 mono", "audio/x-raw, format=(string)U8, layout=(string)interleaved, rate=(int)8000, channels=(int)1",
         0, "audio/x-raw, format=(string)U8, layout=(string)interleaved, rate=(int)8000, channels=(int)1",
         8000, 1, 8, 0, "", "Major Type: Audio - Sub Type: PCM Format: WaveFormatEx: PCM, 8000 Hertz, 8 Bits, 1 Channels"},
        // The device's own formats as they are: float, 24 bit at 96000 Hz,
        // 5.1 with its positions, the encoder's conversion left to the graph.
        {"F32LE of a PipeWire node", "audio/x-raw, format=(string)F32LE, layout=(string)interleaved, rate=(int)48000, "
                                     "channels=(int)2",
         0, "audio/x-raw, format=(string)F32LE, layout=(string)interleaved, rate=(int)48000, channels=(int)2, "
            "channel-mask=(bitmask)0x0000000000000003",
         48000, 2, 32, 0, "", "Major Type: Audio - Sub Type: IEEE_FLOAT Format: WaveFormatEx: IEEE_FLOAT, 48000 Hertz, 32 Bits, 2 Channels"},
        {"S24LE 96000 of a USB microphone", "audio/x-raw, format=(string){ S16LE, S24LE }, layout=(string)interleaved, "
                                            "rate=(int)96000, channels=(int)2",
         1, "audio/x-raw, format=(string)S24LE, layout=(string)interleaved, rate=(int)96000, channels=(int)2, "
            "channel-mask=(bitmask)0x0000000000000003",
         96000, 2, 24, 0, "", "Major Type: Audio - Sub Type: PCM Format: WaveFormatEx: PCM, 96000 Hertz, 24 Bits, 2 Channels"},
        {"F32LE 5.1", "audio/x-raw, format=(string)F32LE, layout=(string)interleaved, rate=(int)48000, "
                      "channels=(int)6, channel-mask=(bitmask)0x000000000000003f",
         0, "audio/x-raw, format=(string)F32LE, layout=(string)interleaved, rate=(int)48000, channels=(int)6, "
            "channel-mask=(bitmask)0x000000000000003f",
         48000, 6, 32, 0, "", "Major Type: Audio - Sub Type: IEEE_FLOAT Format: WaveFormatEx: IEEE_FLOAT, 48000 Hertz, 32 Bits, 6 Channels"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        gst::Caps device = Parse(r.device);
        const std::vector<MediaFormat> listed = MediaFormatsFromCaps(device.get());
        // The index must be inside the list before the next line takes a reference to that
        // element. The reference stays valid because the vector is const and lives until the end
        // of the loop body.
        ASSERT_GT(listed.size(), r.entry);
        const MediaFormat& format = listed[r.entry];
        gst::Caps want = Parse(r.caps);
        // Strict equality wants the same fields with the same values, so a leftover field fails
        // here even where the two caps would be compatible in a pipeline.
        EXPECT_TRUE(gst_caps_is_strictly_equal(format.Caps(), want.get()))
            << ToString(format.Caps()) << "\n  wanted " << r.caps;
        // The device must still count the format as one of its own although the format's caps
        // carry fewer fields, or an added channel mask.
        EXPECT_TRUE(CapsOfferFormat(device.get(), format));

        // The caps make the same format again, with the same caps and type.
        const MediaFormat again = MediaFormat::FromCaps(gst::Caps(gst_caps_copy(format.Caps()), gst::Adopt));
        // The second format was built from a deep copy of the caps, so this equality must come
        // from the contents and cannot rest on both sharing one caps object.
        EXPECT_TRUE(again == format);
        EXPECT_TRUE(gst_caps_is_strictly_equal(again.Caps(), want.get())) << ToString(again.Caps());
        EXPECT_TRUE(again.MediaType() == format.MediaType());

        EXPECT_EQ(format.PixelFormat().toStdString(), r.pixelFormat);
        EXPECT_EQ(MediaTypeDescription(format.MediaType()).toStdString(), r.row);
        // The columns a to d change meaning with the kind: 640, 480, 30, 1 is a size and a rate,
        // while 48000, 2, 16, 0 is a sample rate, channels and bits with the last column unused.
        if (format.IsVideo()) {
            EXPECT_FALSE(format.IsAudio());
            EXPECT_EQ(format.Width(), r.a);
            EXPECT_EQ(format.Height(), r.b);
            EXPECT_EQ(format.FrameRateNum(), r.c);
            EXPECT_EQ(format.FrameRateDen(), r.d);
            EXPECT_EQ(format.SampleRate(), 0);
            // The media type's frame duration is the rate rounded; the
            // caps keep the rate itself.
            EXPECT_EQ(AvgTimePerFrameOf(format.MediaType()), AvgTimePerFrameFromRate(r.c, r.d));
        } else {
            // A format that is neither video nor sound ends the test here instead of being
            // measured against the sound columns.
            ASSERT_TRUE(format.IsAudio());
            EXPECT_EQ(format.SampleRate(), r.a);
            EXPECT_EQ(format.Channels(), r.b);
            EXPECT_EQ(format.Bits(), r.c);
            // Getters of the other kind answer zero on a sound format, just as the sample rate is
            // zero on a video format above.
            EXPECT_EQ(format.Width(), 0);
            EXPECT_EQ(format.FrameRateNum(), 0);
        }
    }
}

// GStreamer writes a variable or unknown rate as 0/1. The listed format leaves the field out
// altogether, so these caps and caps that never had a rate give the same format.
TEST(MediaFormat, AFormatWithoutARateHasNoFramerateField)
{
    gst::Caps device = Parse("video/x-raw, format=(string)GRAY8, width=(int)640, height=(int)480, "
                             "framerate=(fraction)0/1");
    const std::vector<MediaFormat> listed = MediaFormatsFromCaps(device.get());
    ASSERT_EQ(listed.size(), 1u);
    gst::Caps want = Parse("video/x-raw, format=(string)GRAY8, width=(int)640, height=(int)480");
    EXPECT_TRUE(gst_caps_is_strictly_equal(listed[0].Caps(), want.get())) << ToString(listed[0].Caps());
    EXPECT_EQ(listed[0].FrameRateNum(), 0);
    // The denominator stays 1 when there is no rate, so the pair still reads as the fraction 0/1
    // and can be divided.
    EXPECT_EQ(listed[0].FrameRateDen(), 1);
    // The duration is present and zero, which differs from the missing value AvgTimePerFrameOf
    // gives when the block cannot be read.
    EXPECT_EQ(AvgTimePerFrameOf(listed[0].MediaType()), REFERENCE_TIME(0));
}

// Caps that are not one fixed format of a listed kind make no format.
TEST(MediaFormat, NoFormatForCapsOfNoListedKind)
{
    // FromCaps takes one fixed format and picks nothing, so the rate list in the first row is
    // refused here although MediaFormatsFromCaps would choose 30/1 from it. The other rows fail
    // through an unlisted format, a missing or zero field, a memory feature, a layout or byte
    // order that is not taken, two structures, or no structure to read.
    const char* rows[] = {
        "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, framerate=(fraction){ 30/1, 15/1 }",
        "video/x-raw, format=(string)v210, width=(int)640, height=(int)480",
        "video/x-raw, width=(int)640, height=(int)480",
        "video/x-raw, format=(string)YUY2, height=(int)480",
        "video/x-raw, format=(string)YUY2, width=(int)0, height=(int)480",
        "video/x-raw(memory:DMABuf), format=(string)NV12, width=(int)640, height=(int)480",
        "video/x-bayer, format=(string)bggr, width=(int)640, height=(int)480",
        "audio/x-raw, format=(string)S16LE, layout=(string)non-interleaved, rate=(int)48000, channels=(int)2",
        "audio/x-raw, format=(string)S16BE, layout=(string)interleaved, rate=(int)48000, channels=(int)2",
        "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, channels=(int)2",
        "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)0, channels=(int)2",
        "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)48000, channels=(int)0",
        "audio/mpeg, mpegversion=(int)1, rate=(int)48000, channels=(int)2",
        "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480; "
        "video/x-raw, format=(string)YUY2, width=(int)320, height=(int)240",
        "EMPTY",
        "ANY",
    };
    for (const char* text : rows) {
        SCOPED_TRACE(text);
        const MediaFormat format = MediaFormat::FromCaps(Parse(text));
        EXPECT_TRUE(format.IsEmpty());
        // An empty format can be asked anything: its caps are null, its numbers are zero and its
        // media type equals a default record. Callers need no check before the getters, but they
        // do before handing the caps on.
        EXPECT_EQ(format.Caps(), nullptr);
        EXPECT_FALSE(format.IsVideo() || format.IsAudio());
        EXPECT_TRUE(format.MediaType() == AM_MEDIA_TYPE{});
        EXPECT_EQ(format.Width(), 0);
        EXPECT_EQ(format.SampleRate(), 0);
        // Whatever text was refused, the result equals a default format, so nothing of the refused
        // caps is kept in it.
        EXPECT_TRUE(format == MediaFormat());
    }
    // A null handle is tried outside the table because the text parser reports a failure when it
    // gets no caps.
    EXPECT_TRUE(MediaFormat::FromCaps(gst::Caps()).IsEmpty());
}

}  // namespace
