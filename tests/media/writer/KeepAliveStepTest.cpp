// SPDX-License-Identifier: GPL-3.0-or-later
// A microphone that hangs and comes back is placed by the clock; from then on
// its sound stays in step with the clock, by when it came out of the device:
// sound that waited in a queue is not placed late, sound after cycles the
// device lost, counting on its samples as if it had not, is not placed early,
// and sound whose times jumped on over them leaves no hole.
#include "media/gst/GstPtr.h"
#include "media/writer/ArrivalStamp.h"
#include "media/writer/KeepAlive.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr GstClockTime kUnit = 20 * GST_MSECOND;  // one buffer of the device
constexpr guint64 kUnitSamples = kRate / 50;
constexpr guint64 kBeforeHang = 75;  // units before the device hangs (1.5 s)
constexpr GstClockTime kHang = 500 * GST_MSECOND;

struct Case {
    const char* name;
    GstClockTime lostAfterBack;  // the device loses this much 1.2 s after it came back
    GstClockTime heldAfterBack;  // its first sound after it came back waits this long in a queue
    // Its times jump on over what it lost (it overran and counts on from the
    // clock), in less than the keep-alive's timeout: no silence is filled.
    bool timesJump = false;
};

struct Out {
    GstClockTime pts;
    GstClockTime duration;
    guint64 unit;  // GST_BUFFER_OFFSET_NONE: filled in
};

// Running time on `clock` for `element`'s pipeline: waits until then.
void WaitUntil(GstClock* clock, GstElement* element, GstClockTime running)
{
    GstClockID id = gst_clock_new_single_shot_id(clock, gst_element_get_base_time(element) + running);
    gst_clock_id_wait(id, nullptr);
    gst_clock_id_unref(id);
}

class KeepAliveStep : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { ASSERT_TRUE(KeepAlive::Register()); }
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

}  // namespace

TEST_P(KeepAliveStep, SoundThatComesBackStaysInStepWithTheClock)
{
    const Case c = GetParam();
    GError* error = nullptr;
    gst::Element pipeline(
        gst_parse_launch("appsrc name=src is-live=true format=time "
                         "caps=audio/x-raw,format=F32LE,rate=48000,channels=1,layout=interleaved ! "
                         "queue name=q max-size-time=0 max-size-buffers=0 max-size-bytes=0 ! "
                         "kxkeepalive timeout=350000000 lag=100000000 ! appsink name=out sync=false",
                         &error),
        gst::Adopt);
    ASSERT_TRUE(pipeline) << (error ? error->message : "");
    gst::Element src(gst_bin_get_by_name(GST_BIN(pipeline.get()), "src"), gst::Adopt);
    gst::Element queue(gst_bin_get_by_name(GST_BIN(pipeline.get()), "q"), gst::Adopt);
    gst::Element sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"), gst::Adopt);
    gst::Pad srcPad(gst_element_get_static_pad(src.get(), "src"), gst::Adopt);
    ArrivalStamp::Install(srcPad.get());

    // When each unit was pushed, in running time.
    std::mutex lock;
    std::map<guint64, GstClockTime> pushed;
    const guint64 backUnit = kBeforeHang;
    const guint64 lostUnit = backUnit + 60;
    const guint64 lastUnit = lostUnit + 125;

    // The first sound after the hang waits in the queue.
    struct Hold {
        GstClock* clock;
        GstElement* element;
        guint64 from, to;
        GstClockTime until;
    };
    Hold hold {nullptr, pipeline.get(), backUnit, backUnit + 15, GST_CLOCK_TIME_NONE};
    gst::Pad held(gst_element_get_static_pad(queue.get(), "src"), gst::Adopt);
    if (c.heldAfterBack > 0)
        gst_pad_add_probe(held.get(), GST_PAD_PROBE_TYPE_BUFFER,
                          [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                              auto* h = static_cast<Hold*>(data);
                              const guint64 unit = GST_BUFFER_OFFSET(GST_PAD_PROBE_INFO_BUFFER(info));
                              if (unit >= h->from && unit < h->to && GST_CLOCK_TIME_IS_VALID(h->until))
                                  WaitUntil(h->clock, h->element, h->until);
                              return GST_PAD_PROBE_OK;
                          },
                          &hold, nullptr);

    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    gst::Clock clock(gst_pipeline_get_clock(GST_PIPELINE(pipeline.get())), gst::Adopt);
    ASSERT_TRUE(clock);
    hold.clock = clock.get();

    // The device: a unit of sound when it is captured, stamped by counting
    // samples; it hangs, comes back counting on, and may lose cycles later.
    std::thread device([&] {
        GstClockTime at = 0;  // running time at which the next unit is captured
        GstClockTime jumped = 0;  // how far the device's own times jumped
        for (guint64 unit = 0; unit <= lastUnit; ++unit) {
            if (unit == backUnit)
                at += kHang;
            if (unit == lostUnit) {
                at += c.lostAfterBack;
                jumped = c.timesJump ? c.lostAfterBack : 0;
            }
            at += kUnit;
            if (unit == backUnit)
                hold.until = at + c.heldAfterBack;
            WaitUntil(clock.get(), pipeline.get(), at);
            GstBuffer* buffer = gst_buffer_new_allocate(nullptr, kUnitSamples * sizeof(float), nullptr);
            gst_buffer_memset(buffer, 0, 0, kUnitSamples * sizeof(float));
            GST_BUFFER_PTS(buffer) = unit * kUnit + jumped;
            GST_BUFFER_DURATION(buffer) = kUnit;
            GST_BUFFER_OFFSET(buffer) = unit;
            {
                std::lock_guard<std::mutex> guard(lock);
                pushed[unit] = at;
            }
            gst_app_src_push_buffer(GST_APP_SRC(src.get()), buffer);
        }
        gst_app_src_end_of_stream(GST_APP_SRC(src.get()));
    });

    std::vector<Out> out;
    for (;;) {
        gst::Sample sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 30 * GST_SECOND), gst::Adopt);
        if (!sample)
            break;
        GstBuffer* b = gst_sample_get_buffer(sample.get());
        const bool filled = !GST_BUFFER_OFFSET_IS_VALID(b);
        out.push_back({GST_BUFFER_PTS(b), GST_BUFFER_DURATION(b), filled ? GST_BUFFER_OFFSET_NONE : GST_BUFFER_OFFSET(b)});
    }
    device.join();
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);

    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().unit, lastUnit) << "the sound did not reach the end";
    // One sound without holes or overlaps, silence and the device's own.
    for (size_t i = 1; i < out.size(); ++i)
        ASSERT_LT(std::llabs(GstClockTimeDiff(out[i].pts) - GstClockTimeDiff(out[i - 1].pts + out[i - 1].duration)),
                  GstClockTimeDiff(50 * GST_USECOND))
            << "between buffers " << i - 1 << " and " << i;

    // Where a unit is placed against when it came: its capture began a unit
    // before it was pushed.
    auto offset = [&](guint64 unit) -> double {
        for (const Out& o : out)
            if (o.unit == unit)
                return (double(o.pts) - double(pushed.at(unit) - kUnit)) / GST_SECOND;
        return 1e9;  // not in the file
    };
    EXPECT_LT(std::abs(offset(backUnit + 20)), 0.1) << "the sound that came back, placed against its arrival";
    EXPECT_LT(std::abs(offset(lastUnit)), 0.06) << "the last sound, placed against its arrival";
}

INSTANTIATE_TEST_SUITE_P(Devices, KeepAliveStep,
                         ::testing::Values(Case {"LosesCyclesAfterComingBack", 150 * GST_MSECOND, 0},
                                           Case {"FirstSoundBackWaitsInAQueue", 0, 300 * GST_MSECOND},
                                           Case {"ItsTimesJumpOnAfterComingBack", 250 * GST_MSECOND, 0, true}),
                         CaseName);
