// SPDX-License-Identifier: GPL-3.0-or-later
// Device caps -> formats: what device caps expand to, the media type each
// format's caps give, and both checked against GStreamer's own readers and
// real negotiating pipelines.
#include "media/formats/Guids.h"
#include "media/formats/MediaTypeCaps.h"
#include "tests/media/formats/CapsText.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testcaps::Parse;
using testcaps::ToString;

// An identifier without a short name falls back to its braced text, so an unexpected subtype can
// be read from the failure message.
std::string Name(const Guid& g)
{
    const char* n = MediaGuidShortName(g);
    return n ? n : g.ToString().toStdString();
}

// A compact text of the fields an entry is judged by:
// video "YUY2/VideoInfo 640x480 @333333", audio "PCM/WaveFormatEx 1:16bit 44100Hz 2ch".
std::string Sig(const AM_MEDIA_TYPE& mt)
{
    std::string s = Name(mt.subtype) + "/" + Name(mt.formattype) + " ";
    // The wave format reader gives a value only for a sound record with a complete block, so video
    // records fall through to the bitmap header below.
    if (auto wfx = WaveFormatOf(mt))
        return s + std::to_string(wfx->wFormatTag) + ":" + std::to_string(wfx->wBitsPerSample) + "bit " +
               std::to_string(wfx->nSamplesPerSec) + "Hz " + std::to_string(wfx->nChannels) + "ch";
    // This reader also finds the header inside an MPEG2Video block, which VideoInfoOf refuses.
    // H.264 entries therefore get a size in their text as well.
    auto bmi = BitmapHeaderOf(mt);
    if (!bmi)
        return s + "(no block)";
    // A missing duration prints as -1, which keeps it apart from the 0 of a format without a rate.
    return s + std::to_string(bmi->biWidth) + "x" + std::to_string(bmi->biHeight) + " @" +
           std::to_string(AvgTimePerFrameOf(mt).value_or(-1));
}

// One text per entry in list order, so a single vector comparison checks the number of entries,
// their order and the absence of duplicates.
std::vector<std::string> Sigs(const std::vector<AM_MEDIA_TYPE>& types)
{
    std::vector<std::string> out;
    for (const auto& mt : types)
        out.push_back(Sig(mt));
    return out;
}

// The media types of the formats caps list, in order.
std::vector<AM_MEDIA_TYPE> ListedTypes(const GstCaps* caps)
{
    // The media types are copied out because the formats they belong to are gone when the loop
    // ends.
    std::vector<AM_MEDIA_TYPE> out;
    for (const MediaFormat& format : MediaFormatsFromCaps(caps))
        out.push_back(format.MediaType());
    return out;
}

// ---- device caps as real devices report them ----------------------------------

struct CapsCase {
    // The name becomes the last part of the gtest test name, so it has to be unique in the table
    // and made of letters, digits and underscores.
    const char* name;
    const char* caps;
    // An empty vector is a real expectation: caps like these must list nothing.
    std::vector<std::string> expected;
};

// gtest prints a failing parameter through this operator; otherwise it would show the bytes of the
// structure.
std::ostream& operator<<(std::ostream& os, const CapsCase& c) { return os << c.name; }

// Sizes run fastest, so all sizes of the first kind come before the second kind. This is the order
// the expansion has to produce, and swapping the loops would break the range cases.
std::vector<std::string> VideoGrid(const std::vector<std::string>& kinds, const std::vector<std::pair<int, int>>& sizes,
                                   const char* rate)
{
    std::vector<std::string> out;
    for (const auto& k : kinds)
        for (const auto& sz : sizes)
            out.push_back(k + " " + std::to_string(sz.first) + "x" + std::to_string(sz.second) + " @" + rate);
    return out;
}

// Channels run fastest, then rates, then kinds: the first entries are 48000 Hz with 2 channels,
// 48000 Hz with 1, then 44100 Hz with 2. The kind text already ends in the tag and bits, as in the
// one-entry signature.
std::vector<std::string> AudioGrid(const std::vector<std::string>& kinds, const std::vector<int>& rates,
                                   const std::vector<int>& channels)
{
    std::vector<std::string> out;
    for (const auto& k : kinds)
        for (int r : rates)
            for (int c : channels)
                out.push_back(k + " " + std::to_string(r) + "Hz " + std::to_string(c) + "ch");
    return out;
}

// The order is part of the expectation, since a range of rates is listed from the highest of these
// down. A rate such as 96000 appears just when the device names it itself.
const std::vector<int> kAllStandardRates = {48000, 44100, 32000, 22050, 16000, 11025, 8000};

// Sizes admitted by a range are expected in this order. The case without any width or height uses
// the whole table, so adding a size to the expansion means adding it here.
const std::vector<std::pair<int, int>> kAllStandardSizes = {
    {160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 360}, {640, 480}, {800, 600}, {960, 540},
    {1024, 768}, {1280, 720}, {1280, 960}, {1600, 1200}, {1920, 1080}, {2560, 1440}, {3840, 2160}};

// The same table drives the parameterised tests and the comparison with GStreamer's readers
// further down. A new case is therefore also checked for selecting itself again, and its raw
// entries for geometry and layout.
std::vector<CapsCase> DeviceCases()
{
    // One rate is chosen for each mode: the highest up to 30, or the lowest if all are faster. The
    // first case shows it: 10, 15/2 and 5 give 10, a duration of 1000000, and 60, 30 and 15 give
    // 333333. H.264 at 60 alone keeps 60, a duration of 166667.
    return {
        {"V4l2WebcamDiscreteSizesAndMjpg",
         "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, pixel-aspect-ratio=(fraction)1/1, "
         "framerate=(fraction){ 30/1, 25/1, 20/1, 15/1, 10/1, 5/1 }; "
         "video/x-raw, format=(string)YUY2, width=(int)1280, height=(int)720, pixel-aspect-ratio=(fraction)1/1, "
         "framerate=(fraction){ 10/1, 15/2, 5/1 }; "
         "video/x-raw, format=(string)YUY2, width=(int)320, height=(int)240, pixel-aspect-ratio=(fraction)1/1, "
         "framerate=(fraction){ 30/1, 15/1 }; "
         "image/jpeg, width=(int)1280, height=(int)720, pixel-aspect-ratio=(fraction)1/1, "
         "framerate=(fraction){ 60/1, 30/1, 15/1 }; "
         "image/jpeg, width=(int)640, height=(int)480, pixel-aspect-ratio=(fraction)1/1, "
         "framerate=(fraction){ 30/1, 15/1 }",
         {"YUY2/VideoInfo 640x480 @333333", "YUY2/VideoInfo 1280x720 @1000000", "YUY2/VideoInfo 320x240 @333333",
          "MJPG/VideoInfo 1280x720 @333333", "MJPG/VideoInfo 640x480 @333333"}},
        // Stepwise sizes: 176 is off the 32-pixel width grid, 540 off the 8-line height grid.
        {"V4l2StepwiseRangesWithStep",
         "video/x-raw, format=(string){ YUY2, NV12, BGRx }, width=(int)[ 32, 1920, 32 ], "
         "height=(int)[ 32, 1080, 8 ], framerate=(fraction)[ 1/1, 60/1 ]",
         VideoGrid({"YUY2/VideoInfo", "NV12/VideoInfo", "RGB32/VideoInfo"},
                   {{160, 120}, {320, 240}, {352, 288}, {640, 360}, {640, 480}, {800, 600}, {1024, 768},
                    {1280, 720}, {1280, 960}, {1920, 1080}},
                   "333333")},
        // All rates above 30 fps: the lowest one.
        {"ContinuousRangeFastRatesOnly",
         "video/x-raw, format=(string)UYVY, width=(int)[ 1, 700 ], height=(int)[ 1, 500 ], "
         "framerate=(fraction)[ 50/1, 120/1 ]",
         VideoGrid({"UYVY/VideoInfo"}, {{160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 360}, {640, 480}},
                   "200000")},
        // Everything, as ranges: each format GStreamer's little-endian sound
        // takes, at the standard rates, stereo and mono; 16 and 8 bit first.
        {"PulseAudioSource",
         "audio/x-raw, format=(string){ S16LE, S16BE, F32LE, F32BE, S32LE, S32BE, S24LE, S24BE, S24_32LE, "
         "S24_32BE, U8 }, layout=(string)interleaved, rate=(int)[ 1, 384000 ], channels=(int)[ 1, 32 ]; "
         "audio/x-alaw, rate=(int)[ 1, 384000 ], channels=(int)[ 1, 32 ]; "
         "audio/x-mulaw, rate=(int)[ 1, 384000 ], channels=(int)[ 1, 32 ]",
         AudioGrid({"PCM/WaveFormatEx 1:16bit", "PCM/WaveFormatEx 1:8bit", "PCM/WaveFormatEx 1:24bit",
                    "PCM/WaveFormatEx 1:32bit", "PCM/WaveFormatEx 65534:32bit", "IEEE_FLOAT/WaveFormatEx 3:32bit"},
                   kAllStandardRates, {2, 1})},
        // A PipeWire microphone node: float, fixed; listed as it is.
        {"PipeWireFloatMicrophone",
         "audio/x-raw, layout=(string)interleaved, format=(string)F32LE, rate=(int)48000, channels=(int)2",
         {"IEEE_FLOAT/WaveFormatEx 3:32bit 48000Hz 2ch"}},
        {"FixedAlsaSource",
         "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)48000, channels=(int)2, "
         "channel-mask=(bitmask)0x0000000000000003",
         {"PCM/WaveFormatEx 1:16bit 48000Hz 2ch"}},
        // The device's own modes, in its order: each format, rate and channel
        // count of its lists, 96000 Hz and 32 bit included.
        {"AlsaHwRateList",
         "audio/x-raw, format=(string){ S32LE, S16LE }, layout=(string)interleaved, rate=(int){ 96000, 44100 }, "
         "channels=(int){ 2, 1 }",
         AudioGrid({"PCM/WaveFormatEx 1:32bit", "PCM/WaveFormatEx 1:16bit"}, {96000, 44100}, {2, 1})},
        // A USB microphone's 24-bit mode, 24 bits in 32, and a sound card's
        // 5.1 in float (its positions given, or not).
        {"UsbMicrophoneAndSurroundCard",
         "audio/x-raw, format=(string)S24LE, layout=(string)interleaved, rate=(int)96000, channels=(int)2, "
         "channel-mask=(bitmask)0x0000000000000003; "
         "audio/x-raw, format=(string)S24_32LE, layout=(string)interleaved, rate=(int)48000, channels=(int)1; "
         "audio/x-raw, format=(string)F32LE, layout=(string)interleaved, rate=(int)48000, channels=(int)6, "
         "channel-mask=(bitmask)0x000000000000003f; "
         "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)44100, channels=(int)4",
         {"PCM/WaveFormatEx 1:24bit 96000Hz 2ch", "PCM/WaveFormatEx 65534:32bit 48000Hz 1ch",
          "IEEE_FLOAT/WaveFormatEx 3:32bit 48000Hz 6ch", "PCM/WaveFormatEx 1:16bit 44100Hz 4ch"}},
        // The standard rates and channel counts a range admits, up to its own.
        {"RangeLimitsRatesAndChannels",
         "audio/x-raw, format=(string)F32LE, layout=(string)interleaved, rate=(int)[ 16000, 44100 ], "
         "channels=(int)[ 2, 8 ]",
         AudioGrid({"IEEE_FLOAT/WaveFormatEx 3:32bit"}, {44100, 32000, 22050, 16000}, {2})},
        {"RateRangeWithStep",
         "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)[ 8000, 48000, 8000 ], "
         "channels=(int)[ 1, 2 ]",
         AudioGrid({"PCM/WaveFormatEx 1:16bit"}, {48000, 32000, 16000, 8000}, {2, 1})},
        {"UndescribableStructuresSkippedInPlace",
         "video/x-bayer, format=(string)bggr, width=(int)640, height=(int)480, framerate=(fraction)30/1; "
         "video/x-raw, format=(string){ I420, v210, YV12, BGR }, width=(int)352, height=(int)288, "
         "framerate=(fraction)30000/1001; "
         "video/x-raw(memory:DMABuf), format=(string)NV12, width=(int)640, height=(int)480; "
         "video/x-raw, format=(string)NV12, width=(int)176, height=(int)144, framerate=(fraction)15/1",
         {"I420/VideoInfo 352x288 @333667", "YV12/VideoInfo 352x288 @333667", "RGB24/VideoInfo 352x288 @333667",
          "NV12/VideoInfo 176x144 @666667"}},
        // The device's own modes come first, in its order, though a range
        // stands before them; the range's 320x240@30 repeats a mode (dropped).
        {"DuplicatesDroppedKeepingFirst",
         "video/x-raw, format=(string)YUY2, width=(int)[ 160, 640 ], height=(int)[ 120, 480 ], "
         "framerate=(fraction)30/1; "
         "video/x-raw, format=(string)YUY2, width=(int)320, height=(int)240, framerate=(fraction){ 30/1, 15/1 }; "
         "video/x-raw, format=(string)YUY2, width=(int)320, height=(int)240, framerate=(fraction)15/1; "
         "video/x-raw, format=(string){ YUY2, YUY2 }, width=(int)1024, height=(int)768, framerate=(fraction)15/2",
         {"YUY2/VideoInfo 320x240 @333333", "YUY2/VideoInfo 320x240 @666667", "YUY2/VideoInfo 1024x768 @1333333",
          "YUY2/VideoInfo 160x120 @333333", "YUY2/VideoInfo 176x144 @333333", "YUY2/VideoInfo 352x288 @333333",
          "YUY2/VideoInfo 640x360 @333333", "YUY2/VideoInfo 640x480 @333333"}},
        // A PipeWire camera node reports one fixed mode.
        {"PipeWireCameraNode",
         "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, framerate=(fraction)30/1",
         {"YUY2/VideoInfo 640x480 @333333"}},
        {"H264UnderItsOwnFormatType",
         "video/x-h264, stream-format=(string)byte-stream, alignment=(string)au, profile=(string)high, "
         "width=(int)1920, height=(int)1080, framerate=(fraction){ 30/1, 25/1 }; "
         "video/x-h264, stream-format=(string)byte-stream, alignment=(string)au, width=(int)1280, "
         "height=(int)720, framerate=(fraction)60/1",
         {"H264/MPEG2Video 1920x1080 @333333", "H264/MPEG2Video 1280x720 @166667"}},
        {"WidthAndHeightListsAndNoRate",
         "video/x-raw, format=(string)GRAY8, width=(int){ 640, 320 }, height=(int){ 480, 240 }, "
         "framerate=(fraction)0/1",
         {"Y800/VideoInfo 640x480 @0", "Y800/VideoInfo 640x240 @0", "Y800/VideoInfo 320x480 @0",
          "Y800/VideoInfo 320x240 @0"}},
        {"MissingSizeMeansAnySize", "image/jpeg, framerate=(fraction)[ 0/1, 2147483647/1 ]",
         VideoGrid({"MJPG/VideoInfo"}, kAllStandardSizes, "333333")},
        {"AnyCaps", "ANY", {}},
        {"EmptyCaps", "EMPTY", {}},
        {"UnknownMediaOnly", "application/x-rtp, media=(string)video; audio/mpeg, mpegversion=(int)1", {}},
        {"UnusableAudio",
         "audio/x-raw, format=(string){ S16BE, S8 }, layout=(string)interleaved, rate=(int)48000, channels=(int)2; "
         "audio/x-raw, format=(string)S16LE, layout=(string)non-interleaved, rate=(int)48000, channels=(int)2",
         {}},
        {"RawVideoWithoutFormat", "video/x-raw, width=(int)640, height=(int)480, framerate=(fraction)30/1", {}},
        {"RangeAdmitsNoStandardSize",
         "video/x-raw, format=(string)YUY2, width=(int)[ 100, 150 ], height=(int)[ 100, 150 ]", {}},
    };
}

// The fixture adds nothing of its own; TEST_P needs a class that carries the parameter type.
class DeviceCaps : public ::testing::TestWithParam<CapsCase> {};

TEST_P(DeviceCaps, ExpandToTheDriverStyleList)
{
    gst::Caps caps = Parse(GetParam().caps);
    // The comparison covers the whole list at once, so an extra, missing or misplaced entry fails
    // just as a wrong field does.
    EXPECT_EQ(Sigs(ListedTypes(caps.get())), GetParam().expected);
}

// Each entry's caps are fixed and offered by the device itself (nothing is
// made up), and what the device would settle on with those caps as a filter
// is that very entry again, caps and media type.
TEST_P(DeviceCaps, EachEntrySelectsItselfAgain)
{
    // Cases that list nothing never enter the loop, so for them the exact list in the test above
    // is the whole check.
    gst::Caps device = Parse(GetParam().caps);
    for (const MediaFormat& format : MediaFormatsFromCaps(device.get())) {
        SCOPED_TRACE(Sig(format.MediaType()));
        ASSERT_FALSE(format.IsEmpty());
        // Fixed caps have no range or list left, so a filter set to them leaves a source no choice
        // of size, rate or layout.
        EXPECT_TRUE(gst_caps_is_fixed(format.Caps())) << ToString(format.Caps());
        EXPECT_TRUE(CapsOfferFormat(device.get(), format));
        ASSERT_TRUE(gst_caps_can_intersect(device.get(), format.Caps())) << ToString(format.Caps());
        // An intersection also carries the fields that just one side has. The webcam's
        // pixel-aspect-ratio, which the format's caps leave out, comes back here, and listing
        // these caps again has to drop it once more.
        gst::Caps settled(gst_caps_intersect(device.get(), format.Caps()), gst::Adopt);
        ASSERT_FALSE(gst_caps_is_empty(settled.get())) << ToString(format.Caps());
        const std::vector<MediaFormat> again = MediaFormatsFromCaps(settled.get());
        // More than one structure of the device may match the filter. In the duplicates case
        // 320x240 at 30 fits both the range and the list after it, and must still come out as a
        // single entry.
        ASSERT_EQ(again.size(), 1u) << ToString(settled.get());
        EXPECT_TRUE(again[0] == format) << ToString(again[0].Caps());
        EXPECT_TRUE(again[0].MediaType() == format.MediaType()) << Sig(again[0].MediaType());
    }
}

// Each case yields one instance of both TEST_P bodies, named after the case, so a single device
// can be picked with a gtest filter.
INSTANTIATE_TEST_SUITE_P(RealDevices, DeviceCaps, ::testing::ValuesIn(DeviceCases()),
                         [](const ::testing::TestParamInfo<CapsCase>& i) { return std::string(i.param.name); });

TEST(MediaFormatsFromCaps, NullCapsGiveNothing)
{
    EXPECT_TRUE(MediaFormatsFromCaps(nullptr).empty());
    // No device caps offer nothing, and asking about an empty format against them must answer
    // false as well.
    EXPECT_FALSE(CapsOfferFormat(nullptr, MediaFormat()));
}

// ---- the fields of the records --------------------------------------------------

TEST(MediaFormatsFromCaps, FillsEveryFieldOfARawVideoEntry)
{
    gst::Caps caps = Parse("video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
                           "framerate=(fraction){ 30/1, 15/1 }");
    const auto types = ListedTypes(caps.get());
    // Two rates are offered but one entry is listed, because the rate is chosen and not expanded.
    // The index on the next line relies on this check.
    ASSERT_EQ(types.size(), 1u);
    const AM_MEDIA_TYPE& mt = types[0];
    EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(mt.formattype, FORMAT_VideoInfo);
    EXPECT_TRUE(mt.bFixedSizeSamples);
    EXPECT_FALSE(mt.bTemporalCompression);
    // YUY2 takes two bytes a pixel: 640 x 480 x 2 = 614400, the same number the image size holds
    // below.
    EXPECT_EQ(mt.lSampleSize, 614400u);
    ASSERT_EQ(mt.cbFormat(), 88u);
    const auto vih = VideoInfoOf(mt);
    ASSERT_TRUE(vih);
    EXPECT_EQ(vih->AvgTimePerFrame, 333333);
    // 614400 x 8 x 30 = 147456000 bits a second. Working back from the rounded duration 333333
    // would give slightly more than 30 frames, so the bit rate has to come from the rate fraction
    // itself.
    EXPECT_EQ(vih->dwBitRate, 614400u * 8u * 30u);
    EXPECT_EQ(vih->dwBitErrorRate, 0u);
    // Source and target rectangles stay all zero; the picture's size is given by the bitmap header
    // alone.
    EXPECT_EQ(vih->rcSource.right, 0);
    EXPECT_EQ(vih->rcTarget.bottom, 0);
    const BITMAPINFOHEADER& h = vih->bmiHeader;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 640);
    EXPECT_EQ(h.biHeight, 480);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 16);
    EXPECT_EQ(h.biCompression, MakeFourCC('Y', 'U', 'Y', '2'));
    EXPECT_EQ(h.biSizeImage, 614400u);
    EXPECT_EQ(h.biClrUsed, 0u);
}

// The size and the rate are the same for all kinds, so a row holds just the format part of the
// caps and the values expected to follow from it.
struct KindCase {
    const char* caps;  // at 174x100: odd-sized rows show the RGB row padding
    Guid subtype;
    uint32_t compression;
    int bitCount;
    uint32_t sizeImage;
    bool fixedSize;
};

// Width 174 shows how rows are laid out. RGB24 needs 174 x 3 = 522 bytes, padded to a multiple of
// 4, so 524 x 100 = 52400. YUY2 gives 174 x 2 x 100 = 34800 and the 12-bit kinds 174 x 100 x 3 / 2
// = 26100. JPEG's 52200 is 24 bits a pixel without padding.
TEST(MediaFormatsFromCaps, EachVideoKindGetsItsCompressionDepthAndSize)
{
    const KindCase cases[] = {
        {"video/x-raw, format=(string)YUY2", MEDIASUBTYPE_YUY2, MakeFourCC('Y', 'U', 'Y', '2'), 16, 34800, true},
        {"video/x-raw, format=(string)UYVY", MEDIASUBTYPE_UYVY, MakeFourCC('U', 'Y', 'V', 'Y'), 16, 34800, true},
        {"video/x-raw, format=(string)NV12", MEDIASUBTYPE_NV12, MakeFourCC('N', 'V', '1', '2'), 12, 26100, true},
        {"video/x-raw, format=(string)I420", MEDIASUBTYPE_I420, MakeFourCC('I', '4', '2', '0'), 12, 26100, true},
        {"video/x-raw, format=(string)YV12", MEDIASUBTYPE_YV12, MakeFourCC('Y', 'V', '1', '2'), 12, 26100, true},
        {"video/x-raw, format=(string)BGR", MEDIASUBTYPE_RGB24, BI_RGB, 24, 524 * 100, true},
        {"video/x-raw, format=(string)BGRx", MEDIASUBTYPE_RGB32, BI_RGB, 32, 69600, true},
        {"image/jpeg", MEDIASUBTYPE_MJPG, MakeFourCC('M', 'J', 'P', 'G'), 24, 52200, false},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.caps);
        // The joined string is a temporary that lives until the end of this statement, which is
        // long enough for the parser to read it.
        gst::Caps caps = Parse((std::string(c.caps) + ", width=(int)174, height=(int)100, "
                                                      "framerate=(fraction)25/1").c_str());
        const auto types = ListedTypes(caps.get());
        ASSERT_EQ(types.size(), 1u);
        EXPECT_EQ(types[0].subtype, c.subtype);
        EXPECT_EQ(types[0].bFixedSizeSamples, c.fixedSize);
        EXPECT_FALSE(types[0].bTemporalCompression);
        // JPEG frames vary in length, so the record's sample size is 0, although the bitmap header
        // still holds the nominal 52200 bytes.
        EXPECT_EQ(types[0].lSampleSize, c.fixedSize ? c.sizeImage : 0u);
        const auto vih = VideoInfoOf(types[0]);
        ASSERT_TRUE(vih);
        EXPECT_EQ(vih->bmiHeader.biCompression, c.compression);
        EXPECT_EQ(vih->bmiHeader.biBitCount, c.bitCount);
        EXPECT_EQ(vih->bmiHeader.biSizeImage, c.sizeImage);
        EXPECT_EQ(vih->AvgTimePerFrame, 400000);
        // For YUY2 this is 34800 x 8 x 25 = 6960000. The compressed kind uses the same formula on
        // its nominal size.
        EXPECT_EQ(vih->dwBitRate, c.sizeImage * 8u * 25u);
    }
}

TEST(MediaFormatsFromCaps, H264EntryCarriesAnMpeg2VideoInfo)
{
    gst::Caps caps = Parse("video/x-h264, stream-format=(string)byte-stream, width=(int)1920, height=(int)1080, "
                           "framerate=(fraction)30000/1001");
    const auto types = ListedTypes(caps.get());
    ASSERT_EQ(types.size(), 1u);
    const AM_MEDIA_TYPE& mt = types[0];
    EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_H264);
    EXPECT_EQ(mt.formattype, FORMAT_MPEG2Video);
    EXPECT_FALSE(mt.bFixedSizeSamples);
    // H.264 frames depend on each other, so this flag is set here. It stays false for JPEG, which
    // is compressed too but frame by frame.
    EXPECT_TRUE(mt.bTemporalCompression);
    EXPECT_FALSE(VideoInfoOf(mt));  // not a VIDEOINFOHEADER block
    const auto mvi = mt.FormatAs<MPEG2VIDEOINFO>();
    ASSERT_TRUE(mvi);
    // The block may be longer than the minimum, so only the lower bound is checked. No sequence
    // header is attached, as the zero length on the next line shows.
    EXPECT_GE(mt.cbFormat(), kMpeg2VideoInfoMinSize);
    EXPECT_EQ(mvi->cbSequenceHeader, 0u);
    // 10000000 x 1001 / 30000 is 333666.67, which rounds up to 333667.
    EXPECT_EQ(mvi->hdr.AvgTimePerFrame, 333667);
    // The picture aspect is the size in lowest terms: 1920 and 1080 divided by 120 give 16 and 9.
    EXPECT_EQ(mvi->hdr.dwPictAspectRatioX, 16u);
    EXPECT_EQ(mvi->hdr.dwPictAspectRatioY, 9u);
    EXPECT_EQ(mvi->hdr.bmiHeader.biWidth, 1920);
    EXPECT_EQ(mvi->hdr.bmiHeader.biHeight, 1080);
    EXPECT_EQ(mvi->hdr.bmiHeader.biCompression, MakeFourCC('H', '2', '6', '4'));
}

// One sample format with the subtype, tag and container bits it must map to. The block size and
// byte rate are worked out from the bits in the test.
struct AudioCase {
    const char* format;
    Guid subtype;
    uint16_t tag;
    uint16_t bits;
};

TEST(MediaFormatsFromCaps, AudioEntriesCarryACompleteWaveFormat)
{
    // S32LE and S24_32LE share both the PCM subtype and 32 bits a sample. The tag, 1 against
    // 0xFFFE, is the one column that tells them apart, so it must not be folded into a single PCM
    // value.
    const AudioCase cases[] = {{"U8", MEDIASUBTYPE_PCM, 1, 8},
                               {"S16LE", MEDIASUBTYPE_PCM, 1, 16},
                               {"S24LE", MEDIASUBTYPE_PCM, 1, 24},
                               {"S32LE", MEDIASUBTYPE_PCM, 1, 32},
                               {"S24_32LE", MEDIASUBTYPE_PCM, 0xFFFE, 32},
                               {"F32LE", MEDIASUBTYPE_IEEE_FLOAT, 3, 32},
                               {"F64LE", MEDIASUBTYPE_IEEE_FLOAT, 3, 64}};
    for (const AudioCase& c : cases) {
        SCOPED_TRACE(c.format);
        gst::Caps caps = Parse((std::string("audio/x-raw, layout=(string)interleaved, rate=(int)22050, "
                                            "channels=(int)2, format=(string)") + c.format).c_str());
        const auto types = ListedTypes(caps.get());
        ASSERT_EQ(types.size(), 1u);
        const AM_MEDIA_TYPE& mt = types[0];
        EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
        EXPECT_EQ(mt.subtype, c.subtype);
        EXPECT_EQ(mt.formattype, FORMAT_WaveFormatEx);
        EXPECT_TRUE(mt.bFixedSizeSamples);
        EXPECT_FALSE(mt.bTemporalCompression);
        // 18 bytes with a zero cbSize mean that no extension follows, also for the 0xFFFE tag.
        EXPECT_EQ(mt.cbFormat(), 18u);
        const auto wfx = WaveFormatOf(mt);
        ASSERT_TRUE(wfx);
        // Bytes for one sample of both channels: S24LE gives 2 x 24 / 8 = 6, and its byte rate is
        // then 22050 x 6 = 132300. Multiplying before the division keeps the result whole.
        const uint16_t blockAlign = uint16_t(2 * c.bits / 8);
        EXPECT_EQ(wfx->wFormatTag, c.tag);
        EXPECT_EQ(wfx->nChannels, 2);
        EXPECT_EQ(wfx->nSamplesPerSec, 22050u);
        EXPECT_EQ(wfx->wBitsPerSample, c.bits);
        EXPECT_EQ(wfx->nBlockAlign, blockAlign);
        EXPECT_EQ(wfx->nAvgBytesPerSec, 22050u * blockAlign);
        EXPECT_EQ(wfx->cbSize, 0);
        // One sample of the media type is one frame across all channels, not one channel's value.
        EXPECT_EQ(mt.lSampleSize, blockAlign);
    }
}

// ---- frame durations ----------------------------------------------------------

TEST(FrameDuration, IsTheRateRoundedToHundredsOfNanoseconds)
{
    struct Row {
        int num, den;
        REFERENCE_TIME avg;
    };
    // The value is 10000000 x den / num, rounded to nearest: 15/1 gives 666666.67 and so 666667,
    // which cutting off would miss, while 30/1 gives 333333.33 and stays 333333. A zero numerator
    // or denominator, or a negative rate, must give 0 and not a division error.
    const Row rows[] = {
        {30, 1, 333333},      {15, 1, 666667},  {30000, 1001, 333667}, {15, 2, 1333333}, {25, 1, 400000},
        {60000, 1001, 166833}, {24000, 1001, 417083}, {1, 5, 50000000},
        // No rate: no duration.
        {0, 1, 0},            {30, 0, 0},       {-30, 1, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(AvgTimePerFrameFromRate(r.num, r.den), r.avg) << r.num << "/" << r.den;
}

// ---- against GStreamer's readers and real pipelines ---------------------------

// GStreamer's own reading of each format's caps agrees with its media type
// on size, rate and layout, for every raw entry of the device tables.
TEST(MediaFormatsFromCaps, GStreamerReadsTheSameGeometryAndLayout)
{
    // The counters show that the loop really compared something. Without them, an expansion that
    // listed nothing would pass this test.
    int videoChecked = 0, audioChecked = 0;
    for (const CapsCase& c : DeviceCases()) {
        gst::Caps device = Parse(c.caps);
        for (const MediaFormat& format : MediaFormatsFromCaps(device.get())) {
            const AM_MEDIA_TYPE& mt = format.MediaType();
            SCOPED_TRACE(std::string(c.name) + " " + Sig(mt));
            const GstCaps* caps = format.Caps();
            // The size test applies to raw video alone. JPEG also has a VideoInfo block but no
            // fixed sample size, so it falls through both branches, and H.264 does so because
            // neither reader accepts its block.
            if (auto vih = VideoInfoOf(mt); vih && mt.bFixedSizeSamples) {
                GstVideoInfo info;
                ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
                EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), vih->bmiHeader.biWidth);
                EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), vih->bmiHeader.biHeight);
                // GStreamer's size covers all planes and the padding of rows, so this also checks
                // the layout and not just width times height.
                EXPECT_EQ(GST_VIDEO_INFO_SIZE(&info), vih->bmiHeader.biSizeImage);
                // For caps without a rate GStreamer reports 0/1, which the conversion turns into
                // 0, the duration such a media type holds. The GRAY8 case takes this path.
                EXPECT_EQ(AvgTimePerFrameFromRate(GST_VIDEO_INFO_FPS_N(&info), GST_VIDEO_INFO_FPS_D(&info)),
                          vih->AvgTimePerFrame);
                ++videoChecked;
            } else if (auto wfx = WaveFormatOf(mt)) {
                GstAudioInfo info;
                ASSERT_TRUE(gst_audio_info_from_caps(&info, caps));
                EXPECT_EQ(GST_AUDIO_INFO_RATE(&info), int(wfx->nSamplesPerSec));
                EXPECT_EQ(GST_AUDIO_INFO_CHANNELS(&info), wfx->nChannels);
                EXPECT_EQ(GST_AUDIO_INFO_BPF(&info), wfx->nBlockAlign);
                // The width is the size of the container, not the number of valid bits: S24_32LE
                // has a width of 32 and a depth of 24, and wBitsPerSample holds 32.
                EXPECT_EQ(GST_AUDIO_INFO_WIDTH(&info), wfx->wBitsPerSample);
                EXPECT_EQ(bool(GST_AUDIO_INFO_IS_FLOAT(&info)), wfx->wFormatTag == WAVE_FORMAT_IEEE_FLOAT);
                ++audioChecked;
            }
        }
    }
    EXPECT_GT(videoChecked, 40);
    // The PulseAudio case alone gives 6 formats x 7 rates x 2 channel counts = 84 entries, so this
    // limit also fails if a whole format drops out of it.
    EXPECT_GT(audioChecked, 80);
}

// Runs source ! capsfilter(a format's caps) ! appsink, and returns the first
// sample.
gst::Sample RunPipeline(const std::string& source, const GstCaps* filter)
{
    gst::Error err;
    // gst_parse_launch writes its error through a plain pointer, which is handed to the owning
    // wrapper right after the call.
    GError* raw = nullptr;
    gst::Element pipeline(gst_parse_launch((source + " ! capsfilter name=filter ! appsink name=sink sync=false").c_str(),
                                           &raw),
                          gst::Adopt);
    err.reset(raw);
    // GStreamer can return a pipeline and an error together, so the error is checked apart from
    // the pipeline. The check does not stop the function; the null test below does when there is
    // nothing to run.
    EXPECT_FALSE(err) << (err ? err->message : "");
    if (!pipeline)
        return {};
    // The names have to match those in the launch text above. gst_bin_get_by_name returns a new
    // reference, which the wrapper adopts.
    gst::Element capsfilter(gst_bin_get_by_name(GST_BIN(pipeline.get()), "filter"), gst::Adopt);
    // The caps must be on the filter before the pipeline starts, because negotiation happens on
    // the way to playing and the source could otherwise settle on another format. The closing null
    // ends the property list.
    g_object_set(capsfilter.get(), "caps", filter, nullptr);
    gst::Element sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"), gst::Adopt);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    // Starting up is asynchronous, so this waits for the first sample, for 10 seconds at most. It
    // returns null on a timeout or when the stream ends without one, as a failed negotiation would
    // show, and the caller checks for that.
    gst::Sample sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 10 * GST_SECOND), gst::Adopt);
    // GStreamer wants a pipeline in the NULL state before its last reference goes. The sample
    // holds its own references to the buffer and caps, so it can be returned afterwards.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return sample;
}

// A real source negotiates the chosen format's caps; the buffers it makes
// have its media type's sample size, and the negotiated caps list as that
// format again.
TEST(MediaFormatsFromCaps, RealSourcesProduceExactlyTheChosenFormat)
{
    // A launch text for the source, the caps a device would offer, and the buffer size that the
    // first listed format must produce.
    struct Row {
        const char* source;
        const char* deviceCaps;
        size_t bufferBytes;  // 0: variable (compressed)
    };
    // The sizes follow from the first entry. The I420 range starts at 160x120, so 160 x 120 x 3 /
    // 2 = 28800, and BGR at width 174 has padded rows, 524 x 100. Sound buffers hold 441 frames: 4
    // bytes each for stereo S16LE or mono F32LE, 1 byte for mono U8.
    const Row rows[] = {
        {"videotestsrc num-buffers=1", "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
                                       "framerate=(fraction){ 30/1, 15/1 }", 614400},
        {"videotestsrc num-buffers=1", "video/x-raw, format=(string)I420, width=(int)[ 100, 400, 4 ], "
                                       "height=(int)[ 100, 300 ], framerate=(fraction)[ 1/1, 60/1 ]", 28800},
        {"videotestsrc num-buffers=1", "video/x-raw, format=(string)NV12, width=(int)176, height=(int)144, "
                                       "framerate=(fraction)30000/1001", 38016},
        {"videotestsrc num-buffers=1", "video/x-raw, format=(string)BGR, width=(int)174, height=(int)100, "
                                       "framerate=(fraction)15/2", 52400},
        {"videotestsrc num-buffers=1", "video/x-raw, format=(string)BGRx, width=(int)320, height=(int)240, "
                                       "framerate=(fraction)25/1", 307200},
        {"videotestsrc num-buffers=1 ! jpegenc", "image/jpeg, width=(int)320, height=(int)240, "
                                                 "framerate=(fraction)30/1", 0},
        {"audiotestsrc num-buffers=1 samplesperbuffer=441 ! audioconvert", "audio/x-raw, format=(string)S16LE, "
         "layout=(string)interleaved, rate=(int)44100, channels=(int)2", 441 * 4},
        {"audiotestsrc num-buffers=1 samplesperbuffer=441 ! audioconvert", "audio/x-raw, format=(string)F32LE, "
         "layout=(string)interleaved, rate=(int)48000, channels=(int)1", 441 * 4},
        {"audiotestsrc num-buffers=1 samplesperbuffer=441 ! audioconvert", "audio/x-raw, format=(string)U8, "
         "layout=(string)interleaved, rate=(int){ 8000, 16000 }, channels=(int)1", 441},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.deviceCaps);
        gst::Caps device = Parse(r.deviceCaps);
        const auto formats = MediaFormatsFromCaps(device.get());
        // The first entry is used from here on, so an empty list has to end the test before it is
        // indexed.
        ASSERT_FALSE(formats.empty());
        const AM_MEDIA_TYPE& mt = formats[0].MediaType();
        gst::Sample sample = RunPipeline(r.source, formats[0].Caps());
        ASSERT_TRUE(sample);
        // The buffer is borrowed from the sample, as are the caps read further down, so the sample
        // has to stay alive until the end of the loop body.
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        ASSERT_NE(buffer, nullptr);
        if (r.bufferBytes) {
            EXPECT_EQ(gst_buffer_get_size(buffer), r.bufferBytes);
            // Sound entries have no such block and skip this. For raw video, the buffer a real
            // element made must match the size in the media type, not just the number in the
            // table.
            if (auto vih = VideoInfoOf(mt)) {
                EXPECT_EQ(gst_buffer_get_size(buffer), vih->bmiHeader.biSizeImage);
            }
        } else {
            EXPECT_GT(gst_buffer_get_size(buffer), 0u);
        }
        // The negotiated caps may hold more fields than the filter asked for, since the source
        // fills in its own. Listing them again must strip those and arrive at the chosen format.
        const auto negotiated = MediaFormatsFromCaps(gst_sample_get_caps(sample.get()));
        ASSERT_EQ(negotiated.size(), 1u) << ToString(gst_sample_get_caps(sample.get()));
        EXPECT_TRUE(negotiated[0] == formats[0]) << ToString(negotiated[0].Caps()) << " vs " << ToString(formats[0].Caps());
        // The media type is compared apart from the format, so a record that changed while the
        // caps stayed equal would still be noticed.
        EXPECT_TRUE(negotiated[0].MediaType() == mt) << Sig(negotiated[0].MediaType()) << " vs " << Sig(mt);
    }
}

}  // namespace
