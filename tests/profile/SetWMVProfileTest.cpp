// SPDX-License-Identifier: GPL-3.0-or-later
// The writer takes the profile made for the frame size and the slider, or
// the system's 56 kbps video profile when none can be made.
#include "media/writer/AsfWriter.h"
#include "media/graph/FilterGraph.h"
#include "profile/SetWMVProfile.h"
#include "profile/VideoBitrate.h"
#include "wmprofile/IWMProfileManager.h"
#include "wmprofile/SystemProfiles.h"
#include "xmldom/XMLDocument.h"
#include <gtest/gtest.h>

namespace {
uint32_t SystemVideoBitrate()
{
    std::shared_ptr<IWMProfileManager> manager;
    EXPECT_EQ(WMCreateProfileManager(&manager), S_OK);
    WMProfilePtr profile;
    EXPECT_EQ(manager->LoadProfileByID(WMProfile_V80_56Video, &profile), S_OK);
    return profile && profile->FirstVideo() ? profile->FirstVideo()->bitrate : 0;
}
}  // namespace

TEST(SetWMVProfile, TheWriterTakesTheProfileOfTheFrameSizeAndQuality)
{
    struct Case {
        int quality, w, h;
        bool made;  // false: the synthesized profile is refused
    };
    for (const Case& c : {Case{6, 640, 480, true}, Case{20, 1920, 1080, true}, Case{1, 176, 144, true},
                          Case{6, 640, -480, false}}) {
        SCOPED_TRACE(testing::Message() << c.quality << " " << c.w << "x" << c.h);
        TFilterGraph graph;
        TASFWriter writer(graph, QStringLiteral("ASFWriter1"));
        TXMLDocument xml;
        SetWMVProfile(xml, graph, writer, c.quality, c.w, c.h);
        ASSERT_TRUE(graph.Active());
        ASSERT_NE(writer.QueryConfigAsfWriter(), nullptr);
        const WMProfilePtr profile = writer.QueryConfigAsfWriter()->CurrentProfile();
        ASSERT_TRUE(profile && profile->FirstVideo());
        if (c.made) {
            EXPECT_EQ(profile->FirstVideo()->bitrate, uint32_t(VideoBitrate(c.quality, c.w, c.h)));
            EXPECT_EQ(profile->FirstVideo()->video.width, c.w);
            EXPECT_EQ(profile->FirstVideo()->video.height, c.h);
        } else {
            EXPECT_EQ(profile->FirstVideo()->bitrate, SystemVideoBitrate());
        }
        graph.SetActive(false);
    }
}
