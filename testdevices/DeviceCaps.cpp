// SPDX-License-Identifier: GPL-3.0-or-later
#include "testdevices/DeviceCaps.h"

namespace devicecaps {
namespace {

// Builds each device's format list from constant tables. Nested loops walk the tables, a helper
// makes one structure per entry, and the structure is then moved to the end of the caps, so the
// order of the table rows is the order a consumer sees. The functions share nothing but those
// read-only tables and can be called in any order.
struct Size {
    int width;
    int height;
};

constexpr Size kYuy2Sizes[] = {{640, 480}, {160, 120}, {176, 144}, {320, 240},
                               {352, 288}, {800, 600}, {960, 720}, {1280, 720}};
constexpr Size kJpegSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};
constexpr Size kH264Sizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};
constexpr int kRates[] = {44100, 48000, 32000, 22050, 16000, 11025, 8000};
constexpr const char* kSampleFormats[] = {"S16LE", "U8"};

// {30/1, 15/1}: the first entry is what fixation picks.
void SetFrameRates(GstStructure* s)
{
    GValue list = G_VALUE_INIT;
    GValue rate = G_VALUE_INIT;
    // The 2 reserves room and adds no entries; the list is still empty until the appends below.
    gst_value_list_init(&list, 2);
    g_value_init(&rate, GST_TYPE_FRACTION);
    gst_value_set_fraction(&rate, 30, 1);
    // Appending copies the value, which is why the same rate can be overwritten with 15/1 and
    // appended again.
    gst_value_list_append_value(&list, &rate);
    gst_value_set_fraction(&rate, 15, 1);
    gst_value_list_append_value(&list, &rate);
    // The structure takes over the list's contents here, so rate alone is unset afterwards;
    // unsetting list as well would free it twice.
    gst_structure_take_value(s, "framerate", &list);
    g_value_unset(&rate);
}

void Append(gst::Caps& caps, gst::Structure s)
{
    // The caps take ownership of the raw structure, so the handle has to let go of it or it would
    // be freed twice.
    gst_caps_append_structure(caps.get(), s.release());
}

gst::Structure VideoStructure(const char* media, const Size& size)
{
    return gst::Structure(gst_structure_new(media, "width", G_TYPE_INT, size.width, "height", G_TYPE_INT,
                                            size.height, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1,
                                            nullptr));
}

}  // namespace

gst::Caps Camera()
{
    gst::Caps caps(gst_caps_new_empty(), gst::Adopt);
    for (const Size& size : kYuy2Sizes) {
        gst::Structure s = VideoStructure("video/x-raw", size);
        gst_structure_set(s.get(), "format", G_TYPE_STRING, "YUY2", nullptr);
        SetFrameRates(s.get());
        Append(caps, std::move(s));
    }
    for (const Size& size : kJpegSizes) {
        gst::Structure s = VideoStructure("image/jpeg", size);
        SetFrameRates(s.get());
        Append(caps, std::move(s));
    }
    return caps;
}

gst::Caps H264Camera()
{
    gst::Caps caps(gst_caps_new_empty(), gst::Adopt);
    for (const Size& size : kH264Sizes) {
        gst::Structure s = VideoStructure("video/x-h264", size);
        // H.264 gets a single fraction instead of the list from SetFrameRates, so 15/1 cannot be
        // negotiated.
        gst_structure_set(s.get(), "stream-format", G_TYPE_STRING, "byte-stream", "alignment", G_TYPE_STRING,
                          "au", "framerate", GST_TYPE_FRACTION, 30, 1, nullptr);
        Append(caps, std::move(s));
    }
    return caps;
}

gst::Caps Microphone()
{
    gst::Caps caps(gst_caps_new_empty(), gst::Adopt);
    // The mask is a guint64 because a GST_TYPE_BITMASK field reads 64 bits from the variable
    // arguments; passing a plain int there would be undefined.
    auto add = [&caps](const char* format, int rate, int channels, guint64 mask) {
        gst::Structure s(gst_structure_new("audio/x-raw", "format", G_TYPE_STRING, format, "layout", G_TYPE_STRING,
                                           "interleaved", "rate", G_TYPE_INT, rate, "channels", G_TYPE_INT, channels,
                                           nullptr));
        // A zero mask means no channel-mask field at all, which is how the mono entries are
        // written.
        if (mask != 0)
            gst_structure_set(s.get(), "channel-mask", GST_TYPE_BITMASK, mask, nullptr);
        Append(caps, std::move(s));
    };
    // Format is the outer loop and channel count the inner one, giving 2 x 7 x 2 = 28 structures;
    // the two added below make 30.
    for (const char* format : kSampleFormats)
        for (int rate : kRates)
            for (int channels : {2, 1})
                add(format, rate, channels, channels == 2 ? 0x3 : 0);
    // A USB microphone's 24-bit mode, and a sound card's 5.1 in float.
    add("S24LE", 96000, 2, 0x3);
    // The mask needs one bit per channel: 0x3f has six bits set for the six channels.
    add("F32LE", 48000, 6, 0x3f);
    return caps;
}

gst::Caps AnyRawVideo()
{
    return gst::Caps(gst_caps_new_empty_simple("video/x-raw"), gst::Adopt);
}

}  // namespace devicecaps
