// SPDX-License-Identifier: GPL-3.0-or-later
// TXMLDocument's life cycle: text, activation, parse errors, deactivation.
#include "base/Exceptions.h"
#include "xmldom/XMLDocument.h"

#include <QDomDocument>
#include <gtest/gtest.h>

namespace {

const QString kSmall = QStringLiteral("<root a=\"1\"><child/></root>");

TEST(XMLDocument, StartsInactiveAndRefusesTreeAccess)
{
    TXMLDocument doc;
    EXPECT_FALSE(doc.Active());
    EXPECT_THROW(doc.DocumentElement(), Exception);
    EXPECT_THROW(doc.GetXML(), Exception);
}

TEST(XMLDocument, ActivationParsesTheTextAndDeactivationDropsTheTree)
{
    TXMLDocument doc;
    doc.SetXML(kSmall);
    EXPECT_FALSE(doc.Active()) << "setting the text must not activate";
    doc.SetActive(true);
    ASSERT_TRUE(doc.Active());
    EXPECT_EQ(doc.DocumentElement().NodeName(), QStringLiteral("root"));
    EXPECT_EQ(doc.DocumentElement().ChildNodes().Count(), 1);

    doc.DocumentElement().SetAttribute(QStringLiteral("a"), QStringLiteral("2"));
    doc.SetActive(false);
    EXPECT_FALSE(doc.Active());
    EXPECT_THROW(doc.DocumentElement(), Exception);
    EXPECT_EQ(doc.XML(), kSmall) << "the source text is kept";

    // Activating again starts over from the source text: the edit is gone.
    doc.SetActive(true);
    EXPECT_EQ(doc.DocumentElement().Attribute(QStringLiteral("a")), QStringLiteral("1"));
}

TEST(XMLDocument, SettingTheCurrentStateChangesNothing)
{
    TXMLDocument doc(kSmall);
    doc.SetActive(true);
    doc.DocumentElement().SetAttribute(QStringLiteral("a"), QStringLiteral("edited"));
    doc.SetActive(true);  // must not reload
    EXPECT_EQ(doc.DocumentElement().Attribute(QStringLiteral("a")), QStringLiteral("edited"));
    doc.SetActive(false);
    doc.SetActive(false);
    EXPECT_FALSE(doc.Active());
}

TEST(XMLDocument, TextCannotChangeWhileActive)
{
    TXMLDocument doc(kSmall);
    doc.SetActive(true);
    EXPECT_THROW(doc.SetXML(QStringLiteral("<other/>")), Exception);
    EXPECT_EQ(doc.XML(), kSmall);
    EXPECT_EQ(doc.DocumentElement().NodeName(), QStringLiteral("root"));
}

TEST(XMLDocument, NodesTakenBeforeDeactivationNoLongerReachTheDocument)
{
    TXMLDocument doc(kSmall);
    doc.SetActive(true);
    TXMLNode old = doc.DocumentElement();
    doc.SetActive(false);
    doc.SetActive(true);
    old.SetAttribute(QStringLiteral("a"), QStringLiteral("stale"));  // safe, but detached
    EXPECT_EQ(doc.DocumentElement().Attribute(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_EQ(old.Attribute(QStringLiteral("a")), QStringLiteral("stale"));
}

TEST(XMLDocument, EmptyTextGivesAnEmptyTree)
{
    TXMLDocument doc;
    doc.SetActive(true);
    EXPECT_TRUE(doc.Active());
    EXPECT_TRUE(doc.DocumentElement().IsNull());
    EXPECT_THROW(doc.DocumentElement().ChildNodes(), Exception);
    EXPECT_EQ(doc.GetXML(), QString());
}

class NotWellFormed : public ::testing::TestWithParam<const char*> {};

TEST_P(NotWellFormed, ActivationThrowsTheParsersMessageAndStaysInactive)
{
    const QString text = QString::fromUtf8(GetParam());
    // What Qt's parser itself says about the text.
    QDomDocument reference;
    QString expected;
    ASSERT_FALSE(reference.setContent(text, &expected)) << "case must be malformed";
    ASSERT_FALSE(expected.isEmpty());

    TXMLDocument doc(text);
    try {
        doc.SetActive(true);
        FAIL() << "no exception for " << GetParam();
    } catch (const EListError&) {
        FAIL() << "wrong class";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(expected)) << e.what();
    }
    EXPECT_FALSE(doc.Active());
}

INSTANTIATE_TEST_SUITE_P(Cases, NotWellFormed,
                         ::testing::Values("<a><b></a>", "<a", "plain text", "<a/><b/>",
                                           "<a x=\"1\" x=\"2\"/>", "<a x=1/>", "   ",
                                           "<a>&undefined;</a>"));

}  // namespace
