// SPDX-License-Identifier: GPL-3.0-or-later
// The recording profile: edits by child position, everything else kept, the
// text form, the fallback on refusal, and the list index error.
#include "base/Exceptions.h"
#include "profile/ProfileSynthesis.h"
#include "profile/ProfileText.h"
#include "tests/wmprofile/ProfileDom.h"

#include <QMap>
#include <QXmlStreamReader>
#include <vector>
#include <gtest/gtest.h>

namespace {

using namespace testprofile;

QString TemplateText()
{
    std::shared_ptr<IWMProfileManager> manager;
    EXPECT_EQ(WMCreateProfileManager(&manager), S_OK);
    WMProfilePtr p;
    EXPECT_EQ(manager->LoadProfileByID(WMProfile_V80_56Video, &p), S_OK);
    return SavedProfileText(*manager, p);
}

std::shared_ptr<IWMProfileManager> Manager()
{
    std::shared_ptr<IWMProfileManager> m;
    EXPECT_EQ(WMCreateProfileManager(&m), S_OK);
    return m;
}

// Element at a path of child positions below the root, in Qt's DOM.
QDomElement At(const QDomDocument& d, const std::vector<int>& path)
{
    QDomNode n = d.documentElement();
    for (int i : path)
        n = n.childNodes().item(i);
    return n.toElement();
}

struct Edit {
    std::vector<int> path;
    const char* attribute;
    QString value;
};

// What the recording profile must change in the template, written out here
// independently of the code under test.
std::vector<Edit> ExpectedEdits(const QString& w, const QString& h, const QString& bitrate)
{
    return {
        {{0}, "bitrate", QStringLiteral("10168")},
        {{1}, "bitrate", bitrate},
        {{1, 1, 0}, "dwbitrate", bitrate},
        {{1, 1, 0, 0}, "right", w},
        {{1, 1, 0, 0}, "bottom", h},
        {{1, 1, 0, 1}, "right", w},
        {{1, 1, 0, 1}, "bottom", h},
        {{1, 1, 0, 2}, "biwidth", w},
        {{1, 1, 0, 2}, "biheight", h},
    };
}

QMap<QString, QString> Attributes(const QDomNode& n)
{
    QMap<QString, QString> out;
    const QDomNamedNodeMap a = n.attributes();
    for (int i = 0; i < a.length(); ++i)
        out.insert(a.item(i).nodeName(), a.item(i).nodeValue());
    return out;
}

// Node-by-node comparison: kind, name, value, every attribute, children.
void ExpectSameTree(const QDomNode& expected, const QDomNode& actual, const QString& where)
{
    SCOPED_TRACE(where.toStdString());
    ASSERT_EQ(actual.nodeType(), expected.nodeType());
    ASSERT_EQ(actual.nodeName(), expected.nodeName());
    EXPECT_EQ(actual.nodeValue(), expected.nodeValue());
    EXPECT_EQ(Attributes(actual), Attributes(expected));
    ASSERT_EQ(actual.childNodes().count(), expected.childNodes().count());
    for (int i = 0; i < expected.childNodes().count(); ++i)
        ExpectSameTree(expected.childNodes().item(i), actual.childNodes().item(i),
                       where + QStringLiteral("/%1:%2").arg(i).arg(expected.childNodes().item(i).nodeName()));
}

TEST(SynthesizeProfile, Q6At640x480EditsTheTableAndKeepsEverythingElse)
{
    const QString templateText = TemplateText();
    TXMLDocument XMLDocument1;
    const WMProfilePtr p = SynthesizeProfile(XMLDocument1, 6, 640, 480);
    ASSERT_TRUE(p);
    EXPECT_FALSE(XMLDocument1.Active());

    QDomDocument expected = Parse(templateText);
    for (const Edit& e : ExpectedEdits("640", "480", "267264")) {
        QDomElement el = At(expected, e.path);
        ASSERT_FALSE(el.isNull());
        ASSERT_TRUE(el.hasAttribute(e.attribute)) << e.attribute << " must be replaced, not added";
        el.setAttribute(e.attribute, e.value);
    }
    const QDomDocument actual = Parse(p->xml);
    ASSERT_FALSE(actual.documentElement().isNull());
    ExpectSameTree(expected.documentElement(), actual.documentElement(), QStringLiteral("profile"));

    // The same profile as the writer sees it.
    const WMStreamConfig* v = p->FirstVideo();
    const WMStreamConfig* a = p->FirstAudio();
    ASSERT_TRUE(v && a);
    EXPECT_EQ(v->video.width, 640);
    EXPECT_EQ(v->video.height, 480);
    EXPECT_EQ(v->bitrate, 267264u);
    EXPECT_EQ(v->video.dwBitRate, 267264u);
    EXPECT_EQ(v->video.avgTimePerFrame, 333333);
    EXPECT_EQ(a->bitrate, 10168u);
    EXPECT_EQ(a->audio.samplesPerSec, 22050u);
}

TEST(SynthesizeProfile, EditedTextHasCrLfLinesAndKeepsAttributeOrder)
{
    const QString templateText = TemplateText();
    TXMLDocument XMLDocument1;
    const QString edited =
        EditProfileXml(XMLDocument1, templateText, MakeProfileEditTexts(20, 1280, 720));
    EXPECT_FALSE(XMLDocument1.Active());
    EXPECT_EQ(XMLDocument1.XML(), templateText);

    ASSERT_TRUE(edited.endsWith(QStringLiteral("\r\n")));
    EXPECT_EQ(edited.count(QLatin1Char('\n')), edited.count(QStringLiteral("\r\n")));
    EXPECT_EQ(edited.count(QLatin1Char('\r')), edited.count(QStringLiteral("\r\n")));
    // No declaration in the template: the tree is a single line.
    EXPECT_EQ(edited.count(QStringLiteral("\r\n")), 1);
    EXPECT_TRUE(edited.contains(QStringLiteral(" biwidth=\"1280\" biheight=\"720\" ")));
    EXPECT_TRUE(edited.contains(QStringLiteral(" bitrate=\"2414592\" bufferwindow=")));

    // Attributes stay where the template had them.
    auto order = [](const QString& text) {
        QList<QStringList> out;
        QXmlStreamReader r(text);
        while (!r.atEnd())
            if (r.readNext() == QXmlStreamReader::StartElement) {
                QStringList names;
                for (const auto& a : r.attributes())
                    names << a.name().toString();
                out << names;
            }
        return out;
    };
    EXPECT_EQ(order(edited), order(templateText));

    // The synthesized profile carries exactly this text.
    const WMProfilePtr p = SynthesizeProfile(XMLDocument1, 20, 1280, 720);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->xml, edited);
}

struct FrameCase {
    int quality;
    int32_t w, h;
    bool accepted;
};

std::ostream& operator<<(std::ostream& os, const FrameCase& c)
{
    return os << "q" << c.quality << " " << c.w << "x" << c.h;
}

const FrameCase kFrames[] = {
    {6, 640, 480, true},    {1, 320, 240, true},   {20, 1280, 720, true},
    {6, 176, 144, true},    {20, 4096, 4096, true}, {6, 2, 2, true},
    {6, 640, -480, false},  // top-down format: negative height and bitrate
    {6, -640, 480, false},  {6, 0, 480, false},    {6, 640, 0, false},
    {6, 641, 480, false},   {6, 4098, 480, false}, {6, 640, 4100, false},
    {1, 1, 1, false},       // bitrate truncates to 0
};

class Fallback : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Fallback, RefusedProfilesComeBackEmpty)
{
    const FrameCase& c = GetParam();
    TXMLDocument XMLDocument1;
    const WMProfilePtr p = SynthesizeProfile(XMLDocument1, c.quality, c.w, c.h);
    EXPECT_FALSE(XMLDocument1.Active());
    ASSERT_EQ(bool(p), c.accepted);
    if (p) {
        EXPECT_EQ(p->FirstVideo()->video.width, c.w);
        EXPECT_EQ(p->FirstVideo()->video.height, c.h);
        EXPECT_EQ(int64_t(p->FirstVideo()->bitrate), VideoBitrate(c.quality, c.w, c.h));
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, Fallback, ::testing::ValuesIn(kFrames));

TEST(SynthesizeProfile, ManagerRefusesBrokenEditedText)
{
    TXMLDocument XMLDocument1;
    const QString edited =
        EditProfileXml(XMLDocument1, TemplateText(), MakeProfileEditTexts(6, 640, 480));
    auto manager = Manager();
    WMProfilePtr p;
    ASSERT_EQ(manager->LoadProfileByData(edited, &p), S_OK);

    const QString broken[] = {
        edited.left(edited.size() - 12),                                   // malformed
        Mutated(edited, SetAttr("streamconfig", 1, "bitrate", "0")),       // zero bitrate
        Mutated(edited, SetAttr("videoinfoheader", 0, "dwbitrate", "0")),
        Mutated(edited, RemoveElement("bitmapinfoheader", 0)),            // missing element
        Mutated(edited, RemoveElement("waveformatex", 0)),
    };
    for (const QString& text : broken) {
        EXPECT_TRUE(Failed(manager->LoadProfileByData(text, &p))) << text.toStdString();
        EXPECT_FALSE(p);
    }
}

TEST(SynthesizeProfile, TemplateTheManagerRefusesAfterEditingGivesEmpty)
{
    // Every edited position exists, but the audio format is gone.
    const QString noAudioFormat = Mutated(TemplateText(), RemoveElement("waveformatex", 0));
    TXMLDocument XMLDocument1;
    auto manager = Manager();
    EXPECT_FALSE(SynthesizeProfileFromTemplate(XMLDocument1, *manager, noAudioFormat,
                                               MakeProfileEditTexts(6, 640, 480)));
    EXPECT_FALSE(XMLDocument1.Active());
}

struct MissingCase {
    const char* name;
    Mutation mutate;
    int position;
    // (path, attribute, value) that must already be edited when it throws.
    std::vector<Edit> done;
};

std::ostream& operator<<(std::ostream& os, const MissingCase& c) { return os << c.name; }

class MissingPosition : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingPosition, ThrowsTheListIndexErrorLeavingTheDocumentActive)
{
    const MissingCase& c = GetParam();
    const QString text = Mutated(TemplateText(), c.mutate);
    TXMLDocument XMLDocument1;
    auto manager = Manager();
    try {
        SynthesizeProfileFromTemplate(XMLDocument1, *manager, text, MakeProfileEditTexts(6, 640, 480));
        FAIL() << "no list index error";
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), EListError::IndexOutOfBounds(c.position).Message());
        EXPECT_EQ(e.Message(), QStringLiteral("リストのインデックスが範囲を超えています (%1)").arg(c.position));
    }
    ASSERT_TRUE(XMLDocument1.Active());
    const QDomDocument now = Parse(XMLDocument1.GetXML());
    for (const Edit& e : c.done)
        EXPECT_EQ(At(now, e.path).attribute(e.attribute), e.value) << e.attribute;
}

const MissingCase kMissing[] = {
    {"no streams", Both(RemoveElement("streamconfig", 1), RemoveElement("streamconfig", 0)), 0, {}},
    {"one stream", RemoveElement("streamconfig", 1), 1, {{{0}, "bitrate", "10168"}}},
    {"no videomediaprops", RemoveElement("videomediaprops", 0), 1,
     {{{0}, "bitrate", "10168"}, {{1}, "bitrate", "267264"}}},
    {"no videoinfoheader", RemoveElement("videoinfoheader", 0), 0, {{{1}, "bitrate", "267264"}}},
    {"no rcsource", RemoveElement("rcsource", 0), 2,
     // Positions shift: rctarget is [0], bitmapinfoheader [1] and gets right/bottom.
     {{{1, 1, 0}, "dwbitrate", "267264"},
      {{1, 1, 0, 0}, "right", "640"},
      {{1, 1, 0, 1}, "right", "640"},
      {{1, 1, 0, 1}, "bottom", "480"},
      {{1, 1, 0, 1}, "biwidth", "176"}}},
    {"no bitmapinfoheader", RemoveElement("bitmapinfoheader", 0), 2,
     {{{1, 1, 0, 0}, "right", "640"}, {{1, 1, 0, 0}, "bottom", "480"},
      {{1, 1, 0, 1}, "right", "640"}, {{1, 1, 0, 1}, "bottom", "480"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, MissingPosition, ::testing::ValuesIn(kMissing));

TEST(SynthesizeProfile, TemplateWithoutRootIsAClearError)
{
    TXMLDocument XMLDocument1;
    auto manager = Manager();
    try {
        SynthesizeProfileFromTemplate(XMLDocument1, *manager, QString(), MakeProfileEditTexts(6, 640, 480));
        FAIL() << "no error";
    } catch (const EListError&) {
        FAIL() << "not a list error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("ルート要素"))) << e.what();
    }
    EXPECT_TRUE(XMLDocument1.Active());
}

TEST(SynthesizeProfile, MalformedTemplateThrowsTheParserError)
{
    TXMLDocument XMLDocument1;
    auto manager = Manager();
    EXPECT_THROW(SynthesizeProfileFromTemplate(XMLDocument1, *manager, QStringLiteral("<profile>"),
                                               MakeProfileEditTexts(6, 640, 480)),
                 Exception);
    EXPECT_FALSE(XMLDocument1.Active());
}

TEST(SynthesizeProfile, ReusesADocumentThatWasActive)
{
    TXMLDocument XMLDocument1(QStringLiteral("<other/>"));
    XMLDocument1.SetActive(true);
    const WMProfilePtr first = SynthesizeProfile(XMLDocument1, 6, 640, 480);
    const WMProfilePtr second = SynthesizeProfile(XMLDocument1, 1, 320, 240);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->FirstVideo()->bitrate, 267264u);
    EXPECT_EQ(second->FirstVideo()->bitrate, 18816u);  // 0.245 * 320 * 240
    EXPECT_EQ(second->FirstVideo()->video.width, 320);
    EXPECT_FALSE(XMLDocument1.Active());
}

}  // namespace
