// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/writer/SoundLevelMeter.h"
#include "media/gst/SharedProbe.h"

#include <gst/audio/audio.h>
#include <algorithm>
#include <cmath>

namespace {
// The floor as a sample magnitude.
const float kQuietFloor = float(std::pow(10.0, SoundLevelMeter::kQuietFloorDb / 20.0));
}  // namespace

std::shared_ptr<SoundLevelMeter> SoundLevelMeter::Install(GstPad* pad)
{
    auto meter = std::make_shared<SoundLevelMeter>();
    gst::AddSharedProbe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                        &SoundLevelMeter::OnData, meter);
    return meter;
}

void SoundLevelMeter::Reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    sequence_ = 0;
    kept_ = {};
    quietFrames_ = 0;
    loudBlocks_ = 0;
    measuredFrames_ = 0;
}

SoundLevelMeter::Levels SoundLevelMeter::Measure(const float* samples, int channels, std::size_t frames)
{
    Levels block;
    block.channels = std::clamp(channels, 0, kMaxChannels);
    block.blocks = 1;
    std::array<double, kMaxChannels> squares{};
    for (std::size_t f = 0; f < frames; ++f) {
        const float* frame = samples + f * std::size_t(channels);
        for (int c = 0; c < block.channels; ++c) {
            const float v = frame[c];
            block.peak[std::size_t(c)] = std::max(block.peak[std::size_t(c)], std::fabs(v));
            squares[std::size_t(c)] += double(v) * double(v);
        }
    }
    for (int c = 0; c < block.channels && frames > 0; ++c)
        block.rms[std::size_t(c)] = float(std::sqrt(squares[std::size_t(c)] / double(frames)));
    return block;
}

void SoundLevelMeter::Add(const Levels& block, std::size_t frames)
{
    bool loud = false;
    for (int c = 0; c < block.channels; ++c)
        loud = loud || block.peak[std::size_t(c)] >= kQuietFloor;
    std::lock_guard<std::mutex> lock(mutex_);
    kept_[sequence_ % kKeptBlocks] = block;
    ++sequence_;
    measuredFrames_ += frames;
    if (loud) {
        quietFrames_ = 0;
        ++loudBlocks_;
    } else {
        quietFrames_ += frames;
    }
}

SoundLevelMeter::Levels SoundLevelMeter::ReadSince(std::uint64_t& cursor) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    Levels levels;
    levels.channels = channels_;
    if (cursor > sequence_)
        cursor = 0;  // the meter was reset since
    const std::uint64_t first = std::max(cursor, sequence_ > kKeptBlocks ? sequence_ - kKeptBlocks : 0);
    for (std::uint64_t n = first; n < sequence_; ++n) {
        const Levels& block = kept_[n % kKeptBlocks];
        for (int c = 0; c < block.channels; ++c) {
            levels.peak[std::size_t(c)] = std::max(levels.peak[std::size_t(c)], block.peak[std::size_t(c)]);
            levels.rms[std::size_t(c)] = std::max(levels.rms[std::size_t(c)], block.rms[std::size_t(c)]);
        }
        ++levels.blocks;
    }
    cursor = sequence_;
    return levels;
}

SoundLevelMeter::Quiet SoundLevelMeter::QuietNow() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    Quiet quiet;
    quiet.loudBlocks = loudBlocks_;
    if (rate_ > 0) {
        quiet.seconds = double(quietFrames_) / rate_;
        quiet.measured = double(measuredFrames_) / rate_;
    }
    return quiet;
}

GstPadProbeReturn SoundLevelMeter::OnData(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    SoundLevelMeter& meter = gst::Shared<SoundLevelMeter>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
            return GST_PAD_PROBE_OK;
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        GstAudioInfo audio;
        const bool f32 = gst_audio_info_from_caps(&audio, caps) &&
                         GST_AUDIO_INFO_FORMAT(&audio) == GST_AUDIO_FORMAT_F32 &&
                         GST_AUDIO_INFO_LAYOUT(&audio) == GST_AUDIO_LAYOUT_INTERLEAVED;
        std::lock_guard<std::mutex> lock(meter.mutex_);
        // Another format is not measured: the writer converts to this one.
        meter.channels_ = f32 ? GST_AUDIO_INFO_CHANNELS(&audio) : 0;
        meter.rate_ = f32 ? GST_AUDIO_INFO_RATE(&audio) : 0;
        return GST_PAD_PROBE_OK;
    }
    int channels = 0;
    {
        std::lock_guard<std::mutex> lock(meter.mutex_);
        channels = meter.channels_;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (channels <= 0 || !buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_PAD_PROBE_OK;
    const std::size_t frames = map.size / (sizeof(float) * std::size_t(channels));
    const Levels block = Measure(reinterpret_cast<const float*>(map.data), channels, frames);
    gst_buffer_unmap(buffer, &map);
    meter.Add(block, frames);
    return GST_PAD_PROBE_OK;
}
