// SPDX-License-Identifier: GPL-3.0-or-later
// The writer takes the encoding made for the frame size and the slider, or
// the system's 56 kbps video profile's when the edited profile is refused;
// the graph is left as it was.
#include "media/writer/AsfWriter.h"
#include "media/writer/AsfWriterBranch.h"
#include "media/graph/FilterGraph.h"
#include "profile/RecordingEncoding.h"
#include "profile/VideoBitrate.h"
#include <gtest/gtest.h>

TEST(WriterEncoding, TheWriterTakesTheEncodingOfTheFrameSizeAndQuality)
{
    struct Case {
        int quality, w, h;
        bool made;  // false: the edited profile is refused
    };
    const int systemBitrate = SystemProfileEncoding(wmp_V80_56Video).videoBitrate;
    for (const bool active : {false, true}) {
        for (const Case& c : {Case{6, 640, 480, true}, Case{20, 1920, 1080, true}, Case{1, 176, 144, true},
                              Case{6, 640, -480, false}}) {
            SCOPED_TRACE(testing::Message() << c.quality << " " << c.w << "x" << c.h << (active ? " active" : ""));
            TFilterGraph graph;
            TASFWriter writer(graph, QStringLiteral("ASFWriter1"));
            graph.SetActive(active);
            writer.SetEncoding(RecordingEncoding(c.quality, c.w, c.h));
            EXPECT_EQ(graph.Active(), active);
            const int bitrate = c.made ? VideoBitrate(c.quality, c.w, c.h) : systemBitrate;
            EXPECT_EQ(writer.Encoding().videoBitrate, bitrate);
            if (c.made) {
                EXPECT_EQ(writer.Encoding().width, c.w);
                EXPECT_EQ(writer.Encoding().height, c.h);
            }
            // The writer filter has it, whether it existed then or is made later.
            graph.SetActive(true);
            ASSERT_NE(writer.Branch(), nullptr);
            EXPECT_EQ(writer.Branch()->Encoding().videoBitrate, bitrate);
            graph.SetActive(false);
        }
    }
}
