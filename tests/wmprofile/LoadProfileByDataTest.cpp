// SPDX-License-Identifier: GPL-3.0-or-later
// LoadProfileByData: what is read, and every kind of text that is refused.
#include "wmprofile/IWMProfileManager.h"
#include "wmprofile/ProfileReader.h"
#include "tests/wmprofile/ProfileDom.h"

#include <gtest/gtest.h>

namespace {

using namespace testprofile;

QString Template()
{
    return FindSystemProfile(WMProfile_V80_56Video)->xml;
}

struct Case {
    const char* name;
    Mutation mutate;
    HRESULT hr;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

const Case kRefused[] = {
    // Missing elements and attributes.
    {"root renamed", [](QDomDocument& d) { d.documentElement().setTagName("profiles"); },
     WM_E_PROFILE_INCOMPLETE},
    {"no version", RemoveAttr("profile", 0, "version"), WM_E_PROFILE_INCOMPLETE},
    {"no video wmmediatype", RemoveElement("wmmediatype", 1), WM_E_PROFILE_INCOMPLETE},
    {"no videoinfoheader", RemoveElement("videoinfoheader", 0), WM_E_PROFILE_INCOMPLETE},
    {"no bitmapinfoheader", RemoveElement("bitmapinfoheader", 0), WM_E_PROFILE_INCOMPLETE},
    {"no waveformatex", RemoveElement("waveformatex", 0), WM_E_PROFILE_INCOMPLETE},
    {"no majortype", RemoveAttr("streamconfig", 1, "majortype"), WM_E_PROFILE_INCOMPLETE},
    {"no streamnumber", RemoveAttr("streamconfig", 0, "streamnumber"), WM_E_PROFILE_INCOMPLETE},
    {"no stream bitrate", RemoveAttr("streamconfig", 1, "bitrate"), WM_E_PROFILE_INCOMPLETE},
    {"no subtype", RemoveAttr("wmmediatype", 0, "subtype"), WM_E_PROFILE_INCOMPLETE},
    {"no biwidth", RemoveAttr("bitmapinfoheader", 0, "biwidth"), WM_E_PROFILE_INCOMPLETE},
    {"no biheight", RemoveAttr("bitmapinfoheader", 0, "biheight"), WM_E_PROFILE_INCOMPLETE},
    {"no bicompression", RemoveAttr("bitmapinfoheader", 0, "bicompression"), WM_E_PROFILE_INCOMPLETE},
    {"no dwbitrate", RemoveAttr("videoinfoheader", 0, "dwbitrate"), WM_E_PROFILE_INCOMPLETE},
    {"no avgtimeperframe", RemoveAttr("videoinfoheader", 0, "avgtimeperframe"), WM_E_PROFILE_INCOMPLETE},
    {"no nChannels", RemoveAttr("waveformatex", 0, "nChannels"), WM_E_PROFILE_INCOMPLETE},
    {"no nSamplesPerSec", RemoveAttr("waveformatex", 0, "nSamplesPerSec"), WM_E_PROFILE_INCOMPLETE},
    {"no wFormatTag", RemoveAttr("waveformatex", 0, "wFormatTag"), WM_E_PROFILE_INCOMPLETE},
    // Values no encoder can use.
    {"zero video bitrate", SetAttr("streamconfig", 1, "bitrate", "0"), WM_E_PROFILE_UNUSABLE},
    {"negative video bitrate", SetAttr("streamconfig", 1, "bitrate", "-267264"), WM_E_PROFILE_UNUSABLE},
    {"zero audio bitrate", SetAttr("streamconfig", 0, "bitrate", "0"), WM_E_PROFILE_UNUSABLE},
    {"zero dwbitrate", SetAttr("videoinfoheader", 0, "dwbitrate", "0"), WM_E_PROFILE_UNUSABLE},
    {"negative dwbitrate", SetAttr("videoinfoheader", 0, "dwbitrate", "-5"), WM_E_PROFILE_UNUSABLE},
    {"zero width", SetAttr("bitmapinfoheader", 0, "biwidth", "0"), WM_E_PROFILE_UNUSABLE},
    {"negative width", SetAttr("bitmapinfoheader", 0, "biwidth", "-176"), WM_E_PROFILE_UNUSABLE},
    {"odd width", SetAttr("bitmapinfoheader", 0, "biwidth", "177"), WM_E_PROFILE_UNUSABLE},
    {"width above 4096", SetAttr("bitmapinfoheader", 0, "biwidth", "4098"), WM_E_PROFILE_UNUSABLE},
    {"zero height", SetAttr("bitmapinfoheader", 0, "biheight", "0"), WM_E_PROFILE_UNUSABLE},
    {"negative height", SetAttr("bitmapinfoheader", 0, "biheight", "-144"), WM_E_PROFILE_UNUSABLE},
    {"height above 4096", SetAttr("bitmapinfoheader", 0, "biheight", "4097"), WM_E_PROFILE_UNUSABLE},
    {"zero frame duration", SetAttr("videoinfoheader", 0, "avgtimeperframe", "0"), WM_E_PROFILE_UNUSABLE},
    {"not a number", SetAttr("streamconfig", 1, "bitrate", "43k"), WM_E_PROFILE_UNUSABLE},
    {"padded number", SetAttr("bitmapinfoheader", 0, "biwidth", " 176"), WM_E_PROFILE_UNUSABLE},
    {"float number", SetAttr("streamconfig", 1, "bitrate", "4.3e4"), WM_E_PROFILE_UNUSABLE},
    {"huge number", SetAttr("streamconfig", 1, "bitrate", "99999999999999999999"), WM_E_PROFILE_UNUSABLE},
    {"unknown stream kind",
     SetAttr("streamconfig", 1, "majortype", "{73747874-0000-0010-8000-00AA00389B71}"),
     WM_E_PROFILE_UNUSABLE},
    {"majortype not a guid", SetAttr("streamconfig", 0, "majortype", "audio"), WM_E_PROFILE_UNUSABLE},
    {"no stream at all", Both(RemoveElement("streamconfig", 1), RemoveElement("streamconfig", 0)),
     WM_E_PROFILE_UNUSABLE},
    {"duplicate stream numbers", SetAttr("streamconfig", 0, "streamnumber", "2"), WM_E_PROFILE_UNUSABLE},
    {"stream number 0", SetAttr("streamconfig", 0, "streamnumber", "0"), WM_E_PROFILE_UNUSABLE},
    {"stream number 128", SetAttr("streamconfig", 0, "streamnumber", "128"), WM_E_PROFILE_UNUSABLE},
    {"no channels", SetAttr("waveformatex", 0, "nChannels", "0"), WM_E_PROFILE_UNUSABLE},
    {"three channels", SetAttr("waveformatex", 0, "nChannels", "3"), WM_E_PROFILE_UNUSABLE},
    {"rate 7999", SetAttr("waveformatex", 0, "nSamplesPerSec", "7999"), WM_E_PROFILE_UNUSABLE},
    {"rate 48001", SetAttr("waveformatex", 0, "nSamplesPerSec", "48001"), WM_E_PROFILE_UNUSABLE},
    {"8-bit audio", SetAttr("waveformatex", 0, "wBitsPerSample", "8"), WM_E_PROFILE_UNUSABLE},
    {"zero byte rate", SetAttr("waveformatex", 0, "nAvgBytesPerSec", "0"), WM_E_PROFILE_UNUSABLE},
    {"zero block align", SetAttr("waveformatex", 0, "nBlockAlign", "0"), WM_E_PROFILE_UNUSABLE},
    {"PCM audio", Both(SetAttr("waveformatex", 0, "wFormatTag", "1"),
                       SetAttr("wmmediatype", 0, "subtype", "{00000001-0000-0010-8000-00AA00389B71}")),
     WM_E_PROFILE_UNUSABLE},
    {"audio subtype mismatch", SetAttr("waveformatex", 0, "wFormatTag", "352"), WM_E_PROFILE_UNUSABLE},
    {"unknown video codec", Both(SetAttr("bitmapinfoheader", 0, "bicompression", "MP43"),
                                 SetAttr("wmmediatype", 1, "subtype", "{3334504D-0000-0010-8000-00AA00389B71}")),
     WM_E_PROFILE_UNUSABLE},
    {"video subtype mismatch", SetAttr("bitmapinfoheader", 0, "bicompression", "WMV1"), WM_E_PROFILE_UNUSABLE},
    {"fourcc too long", SetAttr("bitmapinfoheader", 0, "bicompression", "WMV22"), WM_E_PROFILE_UNUSABLE},
};

class Refused : public ::testing::TestWithParam<Case> {};

TEST_P(Refused, ManagerRefusesAndEmptiesTheResult)
{
    const Case& c = GetParam();
    const QString text = Mutated(Template(), c.mutate);

    std::shared_ptr<IWMProfileManager> manager;
    ASSERT_EQ(WMCreateProfileManager(&manager), S_OK);
    WMProfilePtr p;
    ASSERT_EQ(manager->LoadProfileByID(WMProfile_V80_56Video, &p), S_OK);
    EXPECT_EQ(manager->LoadProfileByData(text, &p), c.hr) << ReadProfileXml(text).message.toStdString();
    EXPECT_FALSE(p);
    EXPECT_FALSE(ReadProfileXml(text).message.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Refused, ::testing::ValuesIn(kRefused));

TEST(LoadProfileByData, TextThatIsNotXmlIsRefused)
{
    std::shared_ptr<IWMProfileManager> manager;
    ASSERT_EQ(WMCreateProfileManager(&manager), S_OK);
    const QString t = Template();
    for (const QString& text : {t.left(t.size() / 2), QString(), QStringLiteral("profile"),
                                t + QStringLiteral("<profile/>")}) {
        WMProfilePtr p;
        EXPECT_EQ(manager->LoadProfileByData(text, &p), WM_E_PROFILE_NOT_XML) << text.toStdString();
        EXPECT_FALSE(p);
    }
    EXPECT_EQ(manager->LoadProfileByData(t, nullptr), E_POINTER);
}

struct Accepted {
    const char* name;
    Mutation mutate;
    std::function<void(const WMProfileData&)> check;
};

std::ostream& operator<<(std::ostream& os, const Accepted& c) { return os << c.name; }

const Accepted kAccepted[] = {
    {"unchanged", [](QDomDocument&) {},
     [](const WMProfileData& p) { EXPECT_EQ(p.FirstVideo()->video.width, 176); }},
    {"largest frame", Both(SetAttr("bitmapinfoheader", 0, "biwidth", "4096"),
                           SetAttr("bitmapinfoheader", 0, "biheight", "4096")),
     [](const WMProfileData& p) {
         EXPECT_EQ(p.FirstVideo()->video.width, 4096);
         EXPECT_EQ(p.FirstVideo()->video.height, 4096);
     }},
    {"smallest frame, odd height", Both(SetAttr("bitmapinfoheader", 0, "biwidth", "2"),
                                        SetAttr("bitmapinfoheader", 0, "biheight", "1")),
     [](const WMProfileData& p) { EXPECT_EQ(p.FirstVideo()->video.height, 1); }},
    {"stereo 48 kHz", Both(SetAttr("waveformatex", 0, "nChannels", "2"),
                           SetAttr("waveformatex", 0, "nSamplesPerSec", "48000")),
     [](const WMProfileData& p) {
         EXPECT_EQ(p.FirstAudio()->audio.channels, 2);
         EXPECT_EQ(p.FirstAudio()->audio.samplesPerSec, 48000u);
     }},
    {"8 kHz", SetAttr("waveformatex", 0, "nSamplesPerSec", "8000"),
     [](const WMProfileData& p) { EXPECT_EQ(p.FirstAudio()->audio.samplesPerSec, 8000u); }},
    {"edited bitrates", Both(SetAttr("streamconfig", 0, "bitrate", "10168"),
                             SetAttr("videoinfoheader", 0, "dwbitrate", "2414592")),
     [](const WMProfileData& p) {
         EXPECT_EQ(p.FirstAudio()->bitrate, 10168u);
         EXPECT_EQ(p.FirstVideo()->video.dwBitRate, 2414592u);
         EXPECT_EQ(p.FirstVideo()->bitrate, 43000u);
     }},
    {"WMV1", Both(SetAttr("bitmapinfoheader", 0, "bicompression", "WMV1"),
                  SetAttr("wmmediatype", 1, "subtype", "{31564D57-0000-0010-8000-00AA00389B71}")),
     [](const WMProfileData& p) {
         EXPECT_EQ(p.FirstVideo()->video.compression, MakeFourCC('W', 'M', 'V', '1'));
     }},
    {"video stream first", [](QDomDocument& d) {
         QDomElement root = d.documentElement();
         root.insertBefore(Element(d, "streamconfig", 1), root.firstChild());
     },
     [](const WMProfileData& p) {
         ASSERT_EQ(p.streams.size(), 2u);
         EXPECT_TRUE(p.streams[0].isVideo);
         EXPECT_EQ(p.FirstAudio(), &p.streams[1]);
     }},
    {"other profile children ignored", [](QDomDocument& d) {
         d.documentElement().appendChild(d.createElement("streamprioritization"));
     },
     [](const WMProfileData& p) { EXPECT_EQ(p.streams.size(), 2u); }},
    {"video only", RemoveElement("streamconfig", 0),
     [](const WMProfileData& p) { EXPECT_EQ(p.FirstAudio(), nullptr); }},
};

class Accept : public ::testing::TestWithParam<Accepted> {};

TEST_P(Accept, ReadsTheValuesAndKeepsTheText)
{
    const QString text = Mutated(Template(), GetParam().mutate);
    std::shared_ptr<IWMProfileManager> manager;
    ASSERT_EQ(WMCreateProfileManager(&manager), S_OK);
    WMProfilePtr p;
    ASSERT_EQ(manager->LoadProfileByData(text, &p), S_OK) << ReadProfileXml(text).message.toStdString();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->xml, text);
    GetParam().check(*p);
}

INSTANTIATE_TEST_SUITE_P(Cases, Accept, ::testing::ValuesIn(kAccepted));

}  // namespace
