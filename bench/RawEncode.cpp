// SPDX-License-Identifier: GPL-3.0-or-later
// kestrova-encode-raw: the writer's WMV2 encoder element on its own, for the
// quality benchmark (kestrova-quality), which times it as a process of its
// own: raw I420 frames at 30 frames a second from a file, through
// kxwmv2enc (key frames 8 s apart, as the program's profiles space them)
// into a Matroska file. (Plain asfmux, without the writer's rewrite of its
// output, makes packets that ffmpeg misreads after long runs of small
// ones; the container is not what is measured here.)
//
//   kestrova-encode-raw WIDTH HEIGHT BITRATE IN.yuv OUT.mkv [PICTURE_INTERVAL]
//
// PICTURE_INTERVAL sets the element's picture-interval (see Wmv2Encoder.h).
// Built twice: with this build's element, and as kestrova-encode-raw-before
// with the element as the repository had it before its rate control was
// reworked (when the build can take that from the repository's history), so
// that one run of the benchmark shows both. Exit code 0 when the file is
// complete, 1 when the pipeline failed, 2 for bad arguments.
#include "media/writer/Wmv2Encoder.h"

#include "media/gst/GstPtr.h"

#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT BITRATE IN.yuv OUT.mkv [PICTURE_INTERVAL]\n", argv[0]);
        return 2;
    }
    if (!Wmv2Encoder::Register()) {
        std::fprintf(stderr, "no WMV2 encoder\n");
        return 1;
    }
    const std::string interval = argc == 7 ? std::string(" picture-interval=") + argv[6] : std::string();
    const std::string description = std::string("filesrc location=\"") + argv[4] +
                                    "\" ! rawvideoparse format=i420 framerate=30/1 width=" + argv[1] +
                                    " height=" + argv[2] + " ! " + Wmv2Encoder::kFactoryName + " bitrate=" +
                                    argv[3] + " keyframe-spacing=8000000000" + interval +
                                    " ! matroskamux ! filesink location=\"" + argv[5] + "\"";
    GError* raw = nullptr;
    gst::Element pipeline(gst_parse_launch(description.c_str(), &raw), gst::Adopt);
    const gst::Error error(raw);
    if (error || !pipeline) {
        std::fprintf(stderr, "%s\n", error ? error->message : "the pipeline cannot be made");
        return 1;
    }
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    gst::Bus bus(gst_element_get_bus(pipeline.get()), gst::Adopt);
    gst::Message end(gst_bus_timed_pop_filtered(bus.get(), GST_CLOCK_TIME_NONE,
                                                GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)),
                     gst::Adopt);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (GST_MESSAGE_TYPE(end.get()) != GST_MESSAGE_EOS) {
        GError* e = nullptr;
        gst_message_parse_error(end.get(), &e, nullptr);
        const gst::Error failure(e);
        std::fprintf(stderr, "%s\n", failure ? failure->message : "the pipeline failed");
        return 1;
    }
    return 0;
}
