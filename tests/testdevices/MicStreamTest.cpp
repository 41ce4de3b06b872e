// SPDX-License-Identifier: GPL-3.0-or-later
// The test microphone in real pipelines: sample-accurate timestamps, 10 ms
// buffers, and the sync tone in the first 100 ms of every second.
#include "testdevices/FrameStamp.h"
#include "testdevices/ToneSignal.h"
#include "tests/testdevices/TestPipeline.h"

#include <gst/app/gstappsink.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

namespace {

struct MicCase {
    const char* label;
    const char* format;
    int rate;
    int channels;
    bool live;
    int buffers;
};

// A sample format: its size and its full scale in sample units.
struct Encoding {
    int bytes;
    double fullScale;
};

Encoding EncodingOf(const std::string& format)
{
    if (format == "U8")
        return {1, 127.0};
    if (format == "S24LE")
        return {3, 8388607.0};
    if (format == "F32LE")
        return {4, 1.0};
    return {2, 32767.0};
}

// The sample at p, in sample units (0 is silence).
double SampleAt(const std::uint8_t* p, const std::string& format)
{
    if (format == "U8")
        return int(p[0]) - 128;
    if (format == "S24LE")
        return std::int32_t(std::uint32_t(p[0] | p[1] << 8 | p[2] << 16) << 8) >> 8;
    if (format == "F32LE") {
        float f;
        std::memcpy(&f, p, sizeof f);
        return f;
    }
    return std::int16_t(p[0] | p[1] << 8);
}

// Expected RMS of the tone (half full scale sine) in sample units.
double ToneRms(const Encoding& encoding)
{
    return encoding.fullScale * tone::kAmplitude / std::sqrt(2.0);
}

struct Totals {
    int toneBuffers = 0;
    int silentBuffers = 0;
};

// Checks one buffer's timing against the stream start and its samples
// against the tone; accumulates what kind of buffer it was.
void CheckBuffer(const MicCase& c, GstBuffer* buffer, GstClockTime origin, guint64 expectedOffset, Totals* totals)
{
    const Encoding encoding = EncodingOf(c.format);
    const int sampleBytes = encoding.bytes;
    const guint64 offset = GST_BUFFER_OFFSET(buffer);
    const guint64 end = GST_BUFFER_OFFSET_END(buffer);
    ASSERT_EQ(offset, expectedOffset) << "samples lost or repeated";
    ASSERT_GT(end, offset);
    const guint64 frames = end - offset;
    EXPECT_GE(frames, guint64(c.rate / 100));
    EXPECT_LE(frames, guint64((c.rate + 99) / 100)) << "buffers hold 10 ms";
    EXPECT_EQ(GST_BUFFER_PTS(buffer), origin + gst_util_uint64_scale(offset, GST_SECOND, c.rate))
        << "PTS must be start + samples / rate";
    EXPECT_EQ(GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer),
              origin + gst_util_uint64_scale(end, GST_SECOND, c.rate));

    kxtest::BufferBytes bytes(buffer);
    ASSERT_EQ(bytes.size(), frames * c.channels * sampleBytes);
    double energy = 0;
    long toneSamples = 0;
    bool allSilent = true;
    for (guint64 i = 0; i < frames; ++i) {
        const std::uint64_t t = tone::SampleTime(origin, c.rate, offset + i);
        double first = 0;
        for (int ch = 0; ch < c.channels; ++ch) {
            const std::size_t at = static_cast<std::size_t>((i * c.channels + ch) * sampleBytes);
            const double v = SampleAt(bytes.data() + at, c.format);
            if (ch == 0)
                first = v;
            else
                ASSERT_EQ(v, first) << "channels differ";
        }
        if (!framestamp::InSyncWindow(t)) {
            ASSERT_EQ(first, 0) << "not digital silence at " << t << " ns";
        } else {
            energy += double(first) * first;
            ++toneSamples;
            allSilent = allSilent && first == 0;
        }
    }
    if (toneSamples == long(frames)) {
        EXPECT_NEAR(std::sqrt(energy / toneSamples), ToneRms(encoding), 0.03 * ToneRms(encoding))
            << "tone buffer at " << GST_BUFFER_PTS(buffer) << " ns";
        ++totals->toneBuffers;
    } else if (toneSamples == 0) {
        ++totals->silentBuffers;
    }
    EXPECT_FALSE(toneSamples > 0 && allSilent) << "no tone in the sync window";
}

void PrintTo(const MicCase& c, std::ostream* os)
{
    *os << c.label;
}

class MicStream : public ::testing::TestWithParam<MicCase> {};

TEST_P(MicStream, TimestampsAndToneAreSampleAccurate)
{
    const MicCase& c = GetParam();
    const std::string caps = std::string("audio/x-raw,format=") + c.format + ",rate=" + std::to_string(c.rate)
                             + ",channels=" + std::to_string(c.channels);
    kxtest::Pipeline pipeline(std::string("kestrovamicsrc is-live=") + (c.live ? "true" : "false") + " num-buffers="
                              + std::to_string(c.buffers) + " ! " + caps + " ! appsink name=sink sync=false");
    ASSERT_TRUE(pipeline.ok()) << pipeline.parseError();
    gst::Element sink = pipeline.ByName("sink");
    // A live stream starts at 0.37 s of running time: the tone must follow
    // the running time, not the sample count.
    if (c.live)
        pipeline.StartRunningTimeAt(370 * GST_MSECOND);
    ASSERT_NE(pipeline.SetState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

    Totals totals;
    GstClockTime origin = GST_CLOCK_TIME_NONE;
    guint64 expectedOffset = 0;
    int received = 0;
    while (gst::Sample sample = kxtest::Pull(sink)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        if (received == 0) {
            origin = GST_BUFFER_PTS(buffer);
            if (c.live) {
                EXPECT_GE(origin, 370 * GST_MSECOND);
            } else {
                EXPECT_EQ(origin, 0u);
            }
        }
        if (c.live) {
            EXPECT_GE(pipeline.RunningTime(), GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer))
                << "audio delivered before it was captured";
        }
        CheckBuffer(c, buffer, origin, expectedOffset, &totals);
        if (HasFatalFailure())
            return;
        expectedOffset = GST_BUFFER_OFFSET_END(buffer);
        ++received;
    }
    EXPECT_EQ(received, c.buffers);
    // At least one whole sync window (9 or 10 buffers) and plenty of silence.
    EXPECT_GE(totals.toneBuffers, 9);
    EXPECT_GE(totals.silentBuffers, 50);
}

const MicCase kMicCases[] = {
    {"Live_S16_44100_Stereo", "S16LE", 44100, 2, true, 90},
    {"S16_48000_Mono", "S16LE", 48000, 1, false, 150},
    {"S16_22050_Stereo", "S16LE", 22050, 2, false, 150},
    {"U8_11025_Mono", "U8", 11025, 1, false, 150},
    {"U8_8000_Stereo", "U8", 8000, 2, false, 150},
    {"S24_96000_Stereo", "S24LE", 96000, 2, false, 150},
    {"F32_48000_Surround", "F32LE", 48000, 6, false, 150},
};

INSTANTIATE_TEST_SUITE_P(Formats, MicStream, ::testing::ValuesIn(kMicCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(MicPacing, ReportsTenMillisecondsOfLiveLatencyAndWaitsForPlaying)
{
    kxtest::Pipeline pipeline("kestrovamicsrc name=mic ! appsink name=sink sync=false");
    ASSERT_TRUE(pipeline.ok()) << pipeline.parseError();
    gst::Element sink = pipeline.ByName("sink");
    EXPECT_EQ(pipeline.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_NO_PREROLL);
    EXPECT_FALSE(kxtest::Pull(sink, 300 * GST_MSECOND)) << "audio while PAUSED";
    ASSERT_NE(pipeline.SetState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    gst::Sample sample = kxtest::Pull(sink);
    ASSERT_TRUE(sample);
    GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample.get()), 0);
    EXPECT_STREQ(gst_structure_get_string(s, "format"), "S16LE") << "S16LE 44100 stereo is preferred";

    gst::Query query(gst_query_new_latency(), gst::Adopt);
    gst::Element mic = pipeline.ByName("mic");
    gst::Pad pad(gst_element_get_static_pad(mic.get(), "src"), gst::Adopt);
    ASSERT_TRUE(gst_pad_query(pad.get(), query.get()));
    gboolean live = FALSE;
    GstClockTime min = 0, max = 0;
    gst_query_parse_latency(query.get(), &live, &min, &max);
    EXPECT_TRUE(live);
    EXPECT_EQ(min, 10 * GST_MSECOND);
    EXPECT_GE(max, min);
}

}  // namespace
