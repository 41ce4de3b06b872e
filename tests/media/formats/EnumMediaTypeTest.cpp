// SPDX-License-Identifier: GPL-3.0-or-later
// The media type record, its identifiers and byte layouts, the format list
// and the one-line descriptions it makes.
#include "base/Exceptions.h"
#include "media/formats/EnumMediaType.h"
#include "media/formats/Guids.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

namespace {

// ---- identifiers ------------------------------------------------------------

TEST(Guids, HaveThePublishedValuesAndShortNames)
{
    // Each row ties one identifier constant to its braced text and its short name, so a wrong byte
    // in the constant and a wrong entry in the name lookup fail separately.
    struct Row {
        Guid guid;
        const char* text;
        const char* name;
    };
    // The FOURCC subtypes hold their four characters as the little-endian first group of the GUID.
    // For YUY2 the bytes 59 55 59 32 read as the number 32595559, so the text shows the characters
    // backwards. The remaining groups are the same for all of these subtypes.
    const Row rows[] = {
        {MEDIATYPE_Video, "{73646976-0000-0010-8000-00AA00389B71}", "Video"},
        {MEDIATYPE_Audio, "{73647561-0000-0010-8000-00AA00389B71}", "Audio"},
        {MEDIATYPE_Stream, "{E436EB83-524F-11CE-9F53-0020AF0BA770}", "Stream"},
        {MEDIASUBTYPE_YUY2, "{32595559-0000-0010-8000-00AA00389B71}", "YUY2"},
        {MEDIASUBTYPE_UYVY, "{59565955-0000-0010-8000-00AA00389B71}", "UYVY"},
        {MEDIASUBTYPE_NV12, "{3231564E-0000-0010-8000-00AA00389B71}", "NV12"},
        {MEDIASUBTYPE_I420, "{30323449-0000-0010-8000-00AA00389B71}", "I420"},
        {MEDIASUBTYPE_YV12, "{32315659-0000-0010-8000-00AA00389B71}", "YV12"},
        {MEDIASUBTYPE_MJPG, "{47504A4D-0000-0010-8000-00AA00389B71}", "MJPG"},
        {MEDIASUBTYPE_H264, "{34363248-0000-0010-8000-00AA00389B71}", "H264"},
        {MEDIASUBTYPE_RGB24, "{E436EB7D-524F-11CE-9F53-0020AF0BA770}", "RGB24"},
        {MEDIASUBTYPE_RGB32, "{E436EB7E-524F-11CE-9F53-0020AF0BA770}", "RGB32"},
        {MEDIASUBTYPE_PCM, "{00000001-0000-0010-8000-00AA00389B71}", "PCM"},
        {MEDIASUBTYPE_IEEE_FLOAT, "{00000003-0000-0010-8000-00AA00389B71}", "IEEE_FLOAT"},
        {FORMAT_VideoInfo, "{05589F80-C356-11CE-BF01-00AA0055595A}", "VideoInfo"},
        {FORMAT_VideoInfo2, "{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}", "VideoInfo2"},
        {FORMAT_MPEG2Video, "{E06D80E3-DB46-11CF-B4D1-00805F6CBBEA}", "MPEG2Video"},
        {FORMAT_WaveFormatEx, "{05589F81-C356-11CE-BF01-00AA0055595A}", "WaveFormatEx"},
        {FORMAT_None, "{0F6417D6-C318-11D0-A43F-00A0C9223196}", "None"},
        {CLSID_VideoInputDeviceCategory, "{860BB310-5D01-11D0-BD3B-00A0C911CE86}", "VideoInputDeviceCategory"},
        {CLSID_AudioInputDeviceCategory, "{33D9A762-90C8-11D0-BD43-00A0C911CE86}", "AudioInputDeviceCategory"},
        {PIN_CATEGORY_CAPTURE, "{FB6C4281-0353-11D1-905F-0000C0CC16BA}", "CAPTURE"},
        {PIN_CATEGORY_PREVIEW, "{FB6C4282-0353-11D1-905F-0000C0CC16BA}", "PREVIEW"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.guid.ToString().toStdString(), r.text);
        const char* name = MediaGuidShortName(r.guid);
        // A missing name ends the whole test here, so the rows after it go unchecked until this
        // one has its name. The text comparison above does not stop the loop.
        ASSERT_NE(name, nullptr) << r.text;
        EXPECT_STREQ(name, r.name);
    }
    // The lookup answers null both for an all-zero identifier and for a well-formed FOURCC
    // identifier that has no entry. Code that prints names has to supply its own text for that
    // case.
    EXPECT_EQ(MediaGuidShortName(Guid{}), nullptr);
    EXPECT_EQ(MediaGuidShortName(GuidFromFourCC(MakeFourCC('Z', 'Z', 'Z', 'Z'))), nullptr);
}

// ---- byte layouts -------------------------------------------------------------

template <typename T>
T Read(const std::vector<uint8_t>& bytes, size_t offset)
{
    // The value starts at zero, which is what the caller gets when the range check below fails.
    // Copying the bytes out avoids reading a T through a pointer that may not be aligned for it.
    T v{};
    EXPECT_LE(offset + sizeof(T), bytes.size());
    // The expectation above records a failure but does not leave the function, and gtest's ASSERT
    // macros cannot be used in a function that returns a value. This second check is what keeps
    // the copy inside the vector.
    if (offset + sizeof(T) <= bytes.size())
        std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}

TEST(MediaTypeRecord, VideoInfoBlockHasThePublishedByteLayout)
{
    // Neither biSize nor biPlanes is set in this test, yet 40 and 1 are expected in the block
    // further down. Both must therefore come filled in without the caller's help.
    VIDEOINFOHEADER vih;
    vih.rcSource = {1, 2, 3, 4};
    // Four different bytes make a swapped or shifted field visible, which a value with repeated
    // bytes could hide.
    vih.dwBitRate = 0x11223344;
    vih.AvgTimePerFrame = 333333;
    vih.bmiHeader.biWidth = 640;
    vih.bmiHeader.biHeight = -480;
    vih.bmiHeader.biBitCount = 16;
    vih.bmiHeader.biCompression = MakeFourCC('Y', 'U', 'Y', '2');
    vih.bmiHeader.biSizeImage = 614400;
    AM_MEDIA_TYPE mt;
    mt.formattype = FORMAT_VideoInfo;
    mt.SetFormat(vih);
    // The size must be settled first, because the plain indexing of bytes 64 and 67 below is not
    // range checked. The 88 bytes are 48 for the fields before the bitmap header and 40 for the
    // header itself.
    ASSERT_EQ(mt.cbFormat(), 88u);
    EXPECT_EQ(Read<int32_t>(mt.format, 0), 1);
    EXPECT_EQ(Read<int32_t>(mt.format, 12), 4);
    EXPECT_EQ(Read<uint32_t>(mt.format, 32), 0x11223344u);
    // Two 16-byte rectangles and two 4-byte fields come before this one, which gives offset 40.
    // That is a multiple of 8, so the 64-bit duration needs no padding in front of it.
    EXPECT_EQ(Read<int64_t>(mt.format, 40), 333333);
    EXPECT_EQ(Read<uint32_t>(mt.format, 48), 40u);  // biSize
    EXPECT_EQ(Read<int32_t>(mt.format, 52), 640);
    EXPECT_EQ(Read<int32_t>(mt.format, 56), -480);
    EXPECT_EQ(Read<uint16_t>(mt.format, 60), 1);  // biPlanes
    EXPECT_EQ(Read<uint16_t>(mt.format, 62), 16);
    EXPECT_EQ(mt.format[64], 'Y');  // the FOURCC's characters in order
    EXPECT_EQ(mt.format[67], '2');
    EXPECT_EQ(Read<uint32_t>(mt.format, 68), 614400u);
}

// The fields add up to 2+2+4+4+2+2+2 = 18 bytes. Natural alignment would round the structure up to
// 20, so this test fails if the packing is lost.
TEST(MediaTypeRecord, WaveFormatBlockIsEighteenPackedBytes)
{
    WAVEFORMATEX wfx;
    wfx.wFormatTag = 1;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = 44100;
    wfx.nAvgBytesPerSec = 176400;
    wfx.nBlockAlign = 4;
    wfx.wBitsPerSample = 16;
    wfx.cbSize = 0;
    AM_MEDIA_TYPE mt;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.SetFormat(wfx);
    // Little-endian fields in order: 44100 is 0xAC44 and appears as 44 AC 00 00, and 176400, which
    // is 44100 times the block size of 4, is 0x2B110 and appears as 10 B1 02 00.
    const std::vector<uint8_t> want = {0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1,
                                       0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 0x00, 0x00};
    EXPECT_EQ(mt.format, want);
}

TEST(MediaTypeRecord, ViewsNeverReadPastTheBlock)
{
    AM_MEDIA_TYPE video;
    video.formattype = FORMAT_VideoInfo;
    VIDEOINFOHEADER vih;
    vih.bmiHeader.biWidth = 320;
    video.SetFormat(vih);
    AM_MEDIA_TYPE audio;
    audio.formattype = FORMAT_WaveFormatEx;
    audio.SetFormat(WAVEFORMATEX{});

    // The last size is one byte short of the 88-byte structure, the closest a block can come
    // without holding it. All three readers must give no value rather than a partly filled one.
    for (size_t size : {size_t(0), size_t(1), size_t(87)}) {
        // Shrinking a copy leaves the full record intact for the next size and for the checks
        // after the loop.
        AM_MEDIA_TYPE cut = video;
        cut.format.resize(size);
        EXPECT_FALSE(VideoInfoOf(cut)) << size;
        EXPECT_FALSE(BitmapHeaderOf(cut)) << size;
        EXPECT_FALSE(AvgTimePerFrameOf(cut)) << size;
    }
    // 17 is again one byte less than the structure needs, here the 18 bytes of the wave format.
    for (size_t size : {size_t(0), size_t(17)}) {
        AM_MEDIA_TYPE cut = audio;
        cut.format.resize(size);
        EXPECT_FALSE(WaveFormatOf(cut)) << size;
    }
    // The view follows the format type, not just the size.
    AM_MEDIA_TYPE mislabelled = video;
    // The block is still a complete 88-byte video structure, so only the format type can make the
    // reader refuse it. In the same way the video block further down is long enough for 18 wave
    // format bytes, and is refused for its type alone.
    mislabelled.formattype = FORMAT_WaveFormatEx;
    EXPECT_FALSE(VideoInfoOf(mislabelled));
    EXPECT_FALSE(VideoInfoOf(audio));
    EXPECT_FALSE(WaveFormatOf(video));

    // A longer block (extra bytes after the structure) still reads.
    AM_MEDIA_TYPE longer = video;
    // Growing the vector keeps the first 88 bytes and appends twelve filler bytes. A reader that
    // took its data from the end of the block, or demanded an exact size, would fail below.
    longer.format.resize(100, 0xEE);
    ASSERT_TRUE(VideoInfoOf(longer));
    EXPECT_EQ(VideoInfoOf(longer)->bmiHeader.biWidth, 320);
    EXPECT_EQ(BitmapHeaderOf(longer)->biWidth, 320);
    // The pointer leads straight into the vector's storage, so resizing or replacing the block can
    // leave an earlier pointer dangling. A record without a block gives null.
    EXPECT_EQ(video.pbFormat(), video.format.data());
    EXPECT_EQ(AM_MEDIA_TYPE{}.pbFormat(), nullptr);
}

TEST(MediaTypeRecord, CopiesOwnTheirOwnFormatBlock)
{
    AM_MEDIA_TYPE a;
    a.formattype = FORMAT_VideoInfo;
    VIDEOINFOHEADER vih;
    vih.bmiHeader.biWidth = 640;
    a.SetFormat(vih);
    AM_MEDIA_TYPE b = a;
    EXPECT_TRUE(a == b);
    // The bitmap header starts at byte 48 and its width follows the 4-byte size, hence 52. The
    // width 640 is 0x280, so changing its low byte from 0x80 to 0x81 makes it 0x281, or 641, in
    // the copy alone.
    b.format[52] = 0x81;  // biWidth's low byte
    EXPECT_EQ(VideoInfoOf(a)->bmiHeader.biWidth, 640);
    EXPECT_EQ(VideoInfoOf(b)->bmiHeader.biWidth, 0x281);
    // The two records now differ in a single byte of the block, so the comparison has to look at
    // the contents and not just at the types and the length.
    EXPECT_TRUE(a != b);
}

// ---- descriptions -------------------------------------------------------------

AM_MEDIA_TYPE Video(const Guid& subtype, uint32_t compression, int w, int h, int bits)
{
    // The record is filled just as far as the description needs it. The image size, duration and
    // bit rate keep their defaults, so this helper does not make a complete video format.
    AM_MEDIA_TYPE mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = subtype;
    mt.formattype = FORMAT_VideoInfo;
    VIDEOINFOHEADER vih;
    vih.bmiHeader.biWidth = w;
    vih.bmiHeader.biHeight = h;
    vih.bmiHeader.biBitCount = uint16_t(bits);
    vih.bmiHeader.biCompression = compression;
    mt.SetFormat(vih);
    return mt;
}

// Tag and subtype are separate arguments so that a row can let them disagree: a PCM subtype with
// tag 0x1234 must print PCM as the sub type and Unknown as the wave format. Block alignment and
// byte rate stay unset.
AM_MEDIA_TYPE Audio(const Guid& subtype, uint16_t tag, int rate, int bits, int channels)
{
    AM_MEDIA_TYPE mt;
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = subtype;
    mt.formattype = FORMAT_WaveFormatEx;
    WAVEFORMATEX wfx;
    wfx.wFormatTag = tag;
    wfx.nSamplesPerSec = uint32_t(rate);
    wfx.wBitsPerSample = uint16_t(bits);
    wfx.nChannels = uint16_t(channels);
    mt.SetFormat(wfx);
    return mt;
}

// The record is taken by value, so the caller's one is untouched. Resizing cuts or zero-fills the
// block made earlier: 88 bytes become 87 by losing the last one, or 112 by gaining 24 zeros.
AM_MEDIA_TYPE WithFormat(AM_MEDIA_TYPE mt, const Guid& formattype, size_t blockSize)
{
    mt.formattype = formattype;
    mt.format.resize(blockSize);
    return mt;
}

// The format type and its block stay as they were, so a row can show unnamed major and sub types
// in front of a block that is still readable.
AM_MEDIA_TYPE WithTypes(AM_MEDIA_TYPE mt, const Guid& major, const Guid& sub)
{
    mt.majortype = major;
    mt.subtype = sub;
    return mt;
}

const uint32_t kYUY2 = MakeFourCC('Y', 'U', 'Y', '2');
// An identifier that has no short name, used wherever a row needs the text for an unknown type.
const Guid kStrange{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(MediaDescription, MatchesTheFixedTextForEachKindOfEntry)
{
    // Spaces count in these texts. An unreadable VideoInfo or WaveFormatEx block still leaves its
    // separator at the end, while VideoInfo2, MPEG2Video and None end right after the name. The
    // word after VideoInfo comes from the compression field, not the subtype: the row with subtype
    // wxyz still prints YVYU.
    const std::pair<AM_MEDIA_TYPE, const char*> rows[] = {
        {Video(MEDIASUBTYPE_YUY2, kYUY2, 640, 480, 16),
         "Major Type: Video - Sub Type: YUY2 Format: VideoInfo YUY2 640X480, 16 bits"},
        {Audio(MEDIASUBTYPE_PCM, 1, 44100, 16, 2),
         "Major Type: Audio - Sub Type: PCM Format: WaveFormatEx: PCM, 44100 Hertz, 16 Bits, 2 Channels"},
        {Audio(MEDIASUBTYPE_IEEE_FLOAT, 3, 48000, 32, 1),
         "Major Type: Audio - Sub Type: IEEE_FLOAT Format: WaveFormatEx: IEEE_FLOAT, 48000 Hertz, 32 Bits, 1 Channels"},
        {Audio(MEDIASUBTYPE_PCM, 0x1234, 8000, 8, 6),
         "Major Type: Audio - Sub Type: PCM Format: WaveFormatEx: Unknown, 8000 Hertz, 8 Bits, 6 Channels"},
        {Video(MEDIASUBTYPE_RGB24, BI_RGB, 320, 240, 24),
         "Major Type: Video - Sub Type: RGB24 Format: VideoInfo RGB 320X240, 24 bits"},
        {Video(MEDIASUBTYPE_RGB32, BI_RGB, 1920, 1080, 32),
         "Major Type: Video - Sub Type: RGB32 Format: VideoInfo RGB 1920X1080, 32 bits"},
        {Video(MEDIASUBTYPE_RGB24, BI_RLE8, 8, 8, 8), "Major Type: Video - Sub Type: RGB24 Format: VideoInfo RLE8 8X8, 8 bits"},
        {Video(MEDIASUBTYPE_RGB24, BI_RLE4, 8, 8, 4), "Major Type: Video - Sub Type: RGB24 Format: VideoInfo RLE4 8X8, 4 bits"},
        {Video(MEDIASUBTYPE_RGB32, BI_BITFIELDS, 8, 8, 16),
         "Major Type: Video - Sub Type: RGB32 Format: VideoInfo BITFIELDS 8X8, 16 bits"},
        {Video(MEDIASUBTYPE_MJPG, MakeFourCC('M', 'J', 'P', 'G'), 1280, 720, 24),
         "Major Type: Video - Sub Type: MJPG Format: VideoInfo MJPG 1280X720, 24 bits"},
        {Video(MEDIASUBTYPE_UYVY, MakeFourCC('U', 'Y', 'V', 'Y'), 176, 144, 16),
         "Major Type: Video - Sub Type: UYVY Format: VideoInfo UYVY 176X144, 16 bits"},
        {Video(MEDIASUBTYPE_NV12, MakeFourCC('N', 'V', '1', '2'), 1280, 720, 12),
         "Major Type: Video - Sub Type: NV12 Format: VideoInfo NV12 1280X720, 12 bits"},
        {Video(MEDIASUBTYPE_I420, MakeFourCC('I', '4', '2', '0'), 352, 288, 12),
         "Major Type: Video - Sub Type: I420 Format: VideoInfo I420 352X288, 12 bits"},
        {Video(MEDIASUBTYPE_YV12, MakeFourCC('Y', 'V', '1', '2'), 160, 120, 12),
         "Major Type: Video - Sub Type: YV12 Format: VideoInfo YV12 160X120, 12 bits"},
        // Numbers as they are: a top-down height stays negative.
        {Video(MEDIASUBTYPE_RGB24, BI_RGB, 640, -480, 24),
         "Major Type: Video - Sub Type: RGB24 Format: VideoInfo RGB 640X-480, 24 bits"},
        // No block, or one too short to hold the structure: the bare format name.
        {WithFormat(Video(MEDIASUBTYPE_YUY2, kYUY2, 640, 480, 16), FORMAT_VideoInfo, 0),
         "Major Type: Video - Sub Type: YUY2 Format: VideoInfo "},
        {WithFormat(Video(MEDIASUBTYPE_YUY2, kYUY2, 640, 480, 16), FORMAT_VideoInfo, 87),
         "Major Type: Video - Sub Type: YUY2 Format: VideoInfo "},
        {WithFormat(Audio(MEDIASUBTYPE_PCM, 1, 44100, 16, 2), FORMAT_WaveFormatEx, 0),
         "Major Type: Audio - Sub Type: PCM Format: WaveFormatEx: "},
        {WithFormat(Video(MEDIASUBTYPE_H264, 0, 0, 0, 0), FORMAT_VideoInfo2, 112),
         "Major Type: Video - Sub Type: H264 Format: VideoInfo2"},
        {WithFormat(Video(MEDIASUBTYPE_H264, 0, 0, 0, 0), FORMAT_MPEG2Video, 136),
         "Major Type: Video - Sub Type: H264 Format: MPEG2Video"},
        {WithFormat(Video(MEDIASUBTYPE_YUY2, 0, 0, 0, 0), FORMAT_None, 0),
         "Major Type: Video - Sub Type: YUY2 Format: None"},
        {WithFormat(Video(MEDIASUBTYPE_YUY2, 0, 0, 0, 0), kStrange, 88),
         "Major Type: Video - Sub Type: YUY2 Format: Unknown"},
        // Unnamed types keep the trailing space of "UnKnown ".
        {WithTypes(Video(MEDIASUBTYPE_YUY2, kYUY2, 640, 480, 16), kStrange, kStrange),
         "Major Type: UnKnown  - Sub Type: UnKnown  Format: VideoInfo YUY2 640X480, 16 bits"},
        {AM_MEDIA_TYPE{}, "Major Type: UnKnown  - Sub Type: UnKnown  Format: Unknown"},
        {WithTypes(Video(GuidFromFourCC(MakeFourCC('Y', 'V', 'Y', 'U')), MakeFourCC('Y', 'V', 'Y', 'U'), 2, 2, 16),
                   MEDIATYPE_Video, GuidFromFourCC(MakeFourCC('w', 'x', 'y', 'z'))),
         "Major Type: Video - Sub Type: UnKnown  Format: VideoInfo YVYU 2X2, 16 bits"},
        // Unprintable FOURCC bytes are not copied into the text.
        {Video(kStrange, 4, 16, 16, 24), "Major Type: Video - Sub Type: UnKnown  Format: VideoInfo ???? 16X16, 24 bits"},
    };
    // The index in the message counts from zero, so row 3 is the one with wave format tag 0x1234.
    // A mismatch does not stop the loop, and one run shows all the rows that differ.
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(MediaTypeDescription(rows[i].first).toStdString(), rows[i].second) << "row " << i;
}

// ---- the list -------------------------------------------------------------------

// The format of fixed caps, as a device's list would hold it.
MediaFormat Format(const char* caps)
{
    // gst_caps_from_string hands its caller a reference, which the wrapper adopts. Caps that make
    // no format are reported on the next line, but the empty format is still returned and the test
    // goes on with it.
    MediaFormat format = MediaFormat::FromCaps(gst::Caps(gst_caps_from_string(caps), gst::Adopt));
    EXPECT_FALSE(format.IsEmpty()) << caps;
    return format;
}

// The rate is fixed at 30/1, so two formats made here differ in their size alone.
MediaFormat Yuy2(int w, int h)
{
    const std::string caps = "video/x-raw, format=(string)YUY2, width=(int)" + std::to_string(w) +
                             ", height=(int)" + std::to_string(h) + ", framerate=(fraction)30/1";
    return Format(caps.c_str());
}

// The list describes each entry by the media type made from its caps.
TEST(MediaDescription, TheListDescribesEachEntryByItsMediaType)
{
    TEnumMediaType list;
    list.Add(Yuy2(640, 480));
    list.Add(Format("image/jpeg, width=(int)1280, height=(int)720, framerate=(fraction)30/1"));
    list.Add(Format("audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)44100, "
                    "channels=(int)2, channel-mask=(bitmask)0x3"));
    const char* rows[] = {
        "Major Type: Video - Sub Type: YUY2 Format: VideoInfo YUY2 640X480, 16 bits",
        "Major Type: Video - Sub Type: MJPG Format: VideoInfo MJPG 1280X720, 24 bits",
        "Major Type: Audio - Sub Type: PCM Format: WaveFormatEx: PCM, 44100 Hertz, 16 Bits, 2 Channels",
    };
    // The count has to match before the loop, since the list's own count is what bounds the index
    // into the array of expected texts.
    ASSERT_EQ(list.Count(), int(std::size(rows)));
    for (int i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(list.MediaDescription(i).toStdString(), rows[i]) << "row " << i;
        // Besides matching the fixed text, the list must give the same answer as describing the
        // entry's media type directly, so the two routes cannot drift apart.
        EXPECT_EQ(list.MediaDescription(i), MediaTypeDescription(list.Items(i).AMMediaType())) << "row " << i;
    }
}

// Asking for a description outside the list gives an empty text, unlike Items and Delete, which
// throw EListError for the same positions.
TEST(MediaDescription, EmptyOutsideTheList)
{
    TEnumMediaType list;
    EXPECT_TRUE(list.MediaDescription(0).isEmpty());
    list.Add(Yuy2(640, 480));
    // With one entry the valid index is 0, so 1 is the first position past the end and -1 the last
    // one before the start.
    for (int index : {-1, 1, 2, 1000})
        EXPECT_TRUE(list.MediaDescription(index).isEmpty()) << index;
    EXPECT_FALSE(list.MediaDescription(0).isEmpty());
}

TEST(MediaDescription, IsMadeFromTheEntryEachTime)
{
    TEnumMediaType list;
    list.Add(Yuy2(640, 480));
    EXPECT_EQ(list.MediaDescription(0).toStdString(),
              "Major Type: Video - Sub Type: YUY2 Format: VideoInfo YUY2 640X480, 16 bits");
    // Items returns a reference that can be assigned through, so an entry can change without the
    // list being told. A description stored when the entry was added would still say YUY2 here.
    list.Items(0) = TMediaType(Format("video/x-raw, format=(string)UYVY, width=(int)320, height=(int)240"));
    EXPECT_EQ(list.MediaDescription(0).toStdString(),
              "Major Type: Video - Sub Type: UYVY Format: VideoInfo UYVY 320X240, 16 bits");
}

// The width serves as each entry's label, which lets one vector comparison check both which
// entries are left and their order.
std::vector<int> Widths(const TEnumMediaType& list)
{
    std::vector<int> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Items(i).Format().Width());
    return out;
}

TEST(EnumMediaType, AddDeleteClearKeepOrder)
{
    TEnumMediaType list;
    EXPECT_EQ(list.Count(), 0);
    int expectedIndex = 0;
    // Add returns the position of the new entry, which is the count before the call: 0, 1, 2, 3.
    for (int w : {160, 320, 640, 1280})
        EXPECT_EQ(list.Add(Yuy2(w, 120)), expectedIndex++);
    EXPECT_EQ(Widths(list), (std::vector<int>{160, 320, 640, 1280}));
    // Later entries move down after a deletion. Removing 320 at position 1 puts 1280 at position
    // 2, which is why the next call deletes 1280 and not an empty place.
    list.Delete(1);
    EXPECT_EQ(Widths(list), (std::vector<int>{160, 640, 1280}));
    list.Delete(2);
    EXPECT_EQ(Widths(list), (std::vector<int>{160, 640}));
    list.Delete(0);
    EXPECT_EQ(Widths(list), (std::vector<int>{640}));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(EnumMediaType, ItemsAndDeleteRejectPositionsOutsideTheList)
{
    TEnumMediaType list;
    list.Add(Yuy2(640, 480));
    // Items has a const and a non-const form, and the reference makes the calls below pick the
    // const one, so both range checks are exercised.
    const TEnumMediaType& constList = list;
    for (int index : {-1, 1, 5}) {
        EXPECT_THROW(list.Items(index), EListError) << index;
        EXPECT_THROW(constList.Items(index), EListError) << index;
        EXPECT_THROW(list.Delete(index), EListError) << index;
    }
    // The refused deletions must leave the list as it was.
    EXPECT_EQ(list.Count(), 1);
    // EXPECT_THROW cannot look inside the exception, so the message is checked by hand. Without a
    // throw, FAIL records the error and leaves the test.
    try {
        list.Items(3);
        FAIL() << "no error";
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), EListError::IndexOutOfBounds(3).Message());
    }
}

TEST(EnumMediaType, AssignReplacesWithCopiesInOrder)
{
    TEnumMediaType list;
    // This entry is here to be replaced. If Assign appended, the count below would be 4 instead of
    // 3.
    list.Add(Yuy2(96, 96));
    std::vector<MediaFormat> source = {
        Yuy2(320, 240),
        Format("audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)44100, channels=(int)2"),
        Format("image/jpeg, width=(int)640, height=(int)480, framerate=(fraction)15/1")};
    list.Assign(source);
    ASSERT_EQ(list.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(list.Items(i).Format() == source[size_t(i)]) << i;
        EXPECT_TRUE(list.Items(i).AMMediaType() == source[size_t(i)].MediaType()) << i;
    }
    EXPECT_EQ(list.Items(0).FormatType(), FORMAT_VideoInfo);
    EXPECT_EQ(list.Items(1).FormatType(), FORMAT_WaveFormatEx);
    EXPECT_EQ(list.Items(1).MajorType(), MEDIATYPE_Audio);
    EXPECT_EQ(list.Items(2).SubType(), MEDIASUBTYPE_MJPG);

    // Changing the source afterwards leaves the list alone.
    source[0] = Yuy2(640, 480);
    // The source's first format is now 640 wide, and the list still answers 320 because it holds
    // its own copy.
    EXPECT_EQ(list.Items(0).Format().Width(), 320);

    // An empty source is a valid argument and leaves an empty list.
    list.Assign({});
    EXPECT_EQ(list.Count(), 0);
    // Construction from formats must fill the list as Assign does. The source's first format has
    // changed since then, but the audio format at position 1 has not, so its text is still known.
    TEnumMediaType built(source);
    EXPECT_EQ(built.Count(), 3);
    EXPECT_EQ(built.MediaDescription(1).toStdString(),
              "Major Type: Audio - Sub Type: PCM Format: WaveFormatEx: PCM, 44100 Hertz, 16 Bits, 2 Channels");
}

}  // namespace
