// SPDX-License-Identifier: GPL-3.0-or-later
// System profiles: identifiers, loaded values, and the element layout that
// the recording profile's edits rely on.
#include "wmprofile/IWMProfileManager.h"
#include "wmprofile/ProfileLimits.h"
#include "tests/wmprofile/ProfileDom.h"

#include <gtest/gtest.h>

namespace {

using namespace testprofile;

struct Expected {
    Guid id;
    const char* key;
    int32_t width, height;
    uint32_t videoBitrate;
};

const Expected kSystemProfiles[] = {
    {WMProfile_V80_56Video, "wmp_V80_56Video", 176, 144, 43000},
    {WMProfile_V80_255VideoPDA, "wmp_V80_255VideoPDA", 208, 160, 235000},
};

std::shared_ptr<IWMProfileManager> Manager()
{
    std::shared_ptr<IWMProfileManager> m;
    EXPECT_EQ(WMCreateProfileManager(&m), S_OK);
    EXPECT_TRUE(m);
    return m;
}

TEST(SystemProfiles, TemplateIdentifierIsTheWellKnownOne)
{
    EXPECT_EQ(WMProfile_V80_56Video.ToString(),
              QStringLiteral("{254E8A96-2612-405C-8039-F0BF725CED7D}"));
    EXPECT_NE(WMProfile_V80_255VideoPDA, WMProfile_V80_56Video);
    EXPECT_FALSE(WMProfile_V80_255VideoPDA.IsNull());
    EXPECT_EQ(SystemProfiles().size(), std::size(kSystemProfiles));
}

TEST(SystemProfiles, EachLoadsByIdWithItsValues)
{
    auto manager = Manager();
    for (const Expected& e : kSystemProfiles) {
        SCOPED_TRACE(e.key);
        const SystemProfile* system = FindSystemProfile(e.id);
        ASSERT_NE(system, nullptr);
        EXPECT_STREQ(system->key, e.key);

        WMProfilePtr p;
        ASSERT_EQ(manager->LoadProfileByID(e.id, &p), S_OK);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->xml, system->xml);
        EXPECT_EQ(p->version, 589824u);
        ASSERT_EQ(p->streams.size(), 2u);

        const WMStreamConfig& a = p->streams[0];
        EXPECT_FALSE(a.isVideo);
        EXPECT_EQ(a.majorType, wmlimits::kMediaTypeAudio);
        EXPECT_EQ(a.subtype.ToString(), QStringLiteral("{00000161-0000-0010-8000-00AA00389B71}"));
        EXPECT_EQ(a.streamNumber, 1);
        EXPECT_EQ(a.bitrate, 20000u);
        EXPECT_EQ(a.audio.formatTag, 0x0161);
        EXPECT_EQ(a.audio.channels, 1);
        EXPECT_EQ(a.audio.samplesPerSec, 22050u);
        EXPECT_EQ(a.audio.bitsPerSample, 16);
        EXPECT_EQ(a.audio.avgBytesPerSec * 8, a.bitrate);

        const WMStreamConfig& v = p->streams[1];
        EXPECT_TRUE(v.isVideo);
        EXPECT_EQ(v.majorType, wmlimits::kMediaTypeVideo);
        EXPECT_EQ(v.subtype.ToString(), QStringLiteral("{32564D57-0000-0010-8000-00AA00389B71}"));
        EXPECT_EQ(v.streamNumber, 2);
        EXPECT_EQ(v.streamName, QStringLiteral("Video Stream"));
        EXPECT_EQ(v.connectionName, QStringLiteral("Video409"));
        EXPECT_EQ(v.bitrate, e.videoBitrate);
        EXPECT_EQ(v.video.dwBitRate, e.videoBitrate);
        EXPECT_EQ(v.video.width, e.width);
        EXPECT_EQ(v.video.height, e.height);
        EXPECT_EQ(v.video.avgTimePerFrame, 333333);
        EXPECT_EQ(v.video.compression, MakeFourCC('W', 'M', 'V', '2'));
        EXPECT_EQ(v.video.maxKeyFrameSpacing, 80000000);
        EXPECT_EQ(p->FirstVideo(), &v);
        EXPECT_EQ(p->FirstAudio(), &a);
    }
}

TEST(SystemProfiles, ChildPositionsMatchThePublishedLayout)
{
    for (const SystemProfile& s : SystemProfiles()) {
        SCOPED_TRACE(s.key);
        // Qt's DOM drops whitespace-only text, as the program's DOM does.
        const QDomElement root = Parse(s.xml).documentElement();
        ASSERT_EQ(root.tagName(), QStringLiteral("profile"));
        const QDomNodeList top = root.childNodes();
        ASSERT_EQ(top.count(), 2);
        EXPECT_EQ(top.item(0).toElement().attribute(QStringLiteral("streamnumber")), "1");
        const QDomElement video = top.item(1).toElement();
        EXPECT_EQ(video.attribute(QStringLiteral("majortype")),
                  QStringLiteral("{73646976-0000-0010-8000-00AA00389B71}"));
        EXPECT_EQ(video.childNodes().item(1).nodeName(), QStringLiteral("wmmediatype"));
        const QDomNode vih = video.childNodes().item(1).childNodes().item(0);
        EXPECT_EQ(vih.nodeName(), QStringLiteral("videoinfoheader"));
        ASSERT_EQ(vih.childNodes().count(), 3);
        EXPECT_EQ(vih.childNodes().item(0).nodeName(), QStringLiteral("rcsource"));
        EXPECT_EQ(vih.childNodes().item(1).nodeName(), QStringLiteral("rctarget"));
        EXPECT_EQ(vih.childNodes().item(2).nodeName(), QStringLiteral("bitmapinfoheader"));
    }
}

TEST(SystemProfiles, UnknownIdIsRefusedAndEmptiesTheResult)
{
    auto manager = Manager();
    WMProfilePtr p;
    ASSERT_EQ(manager->LoadProfileByID(WMProfile_V80_56Video, &p), S_OK);
    ASSERT_TRUE(p);
    const Guid unknown = *Guid::FromString(QStringLiteral("{00000000-1111-2222-3333-444444444444}"));
    for (const Guid& id : {unknown, Guid{}}) {
        EXPECT_EQ(manager->LoadProfileByID(id, &p), WM_E_PROFILE_NOT_FOUND);
        EXPECT_FALSE(p);
    }
    EXPECT_EQ(manager->LoadProfileByID(WMProfile_V80_56Video, nullptr), E_POINTER);
    EXPECT_EQ(WMCreateProfileManager(nullptr), E_POINTER);
}

TEST(SystemProfiles, ProfilesOutliveTheManager)
{
    WMProfilePtr p;
    {
        auto manager = Manager();
        ASSERT_EQ(manager->LoadProfileByID(WMProfile_V80_255VideoPDA, &p), S_OK);
    }
    ASSERT_TRUE(p);
    EXPECT_EQ(p->FirstVideo()->video.width, 208);
}

}  // namespace
