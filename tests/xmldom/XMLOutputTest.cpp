// SPDX-License-Identifier: GPL-3.0-or-later
// GetXML(): line form, attribute order, and that the text reads back to the
// same tree (checked with Qt's DOM parser as an independent reader).
#include "xmldom/XMLDocument.h"

#include <QDomDocument>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// Attribute names of every element, in the order a stream reader sees them.
QList<QStringList> AttributeOrderOf(const QString& text)
{
    QList<QStringList> out;
    QXmlStreamReader reader(text);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            QStringList names;
            for (const auto& a : reader.attributes())
                names << a.qualifiedName().toString();
            out << names;
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return out;
}

// Every line break is CR LF and the text ends with one.
void ExpectCrLfLines(const QString& text, int lines)
{
    ASSERT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), lines);
    EXPECT_EQ(text.count(QLatin1Char('\n')), lines) << "a bare LF";
    EXPECT_EQ(text.count(QLatin1Char('\r')), lines) << "a bare CR";
}

TEST(XMLOutput, OneLinePerTopLevelNodeWithCrLfAfterEach)
{
    TXMLDocument doc(QStringLiteral("<?xml version=\"1.0\"?>\n<!-- head -->\n"
                                    "<r>\n  <a x=\"1\"/>\n  <b>t</b>\n</r>\n"));
    doc.SetActive(true);
    const QString out = doc.GetXML();
    ExpectCrLfLines(out, 3);
    const QStringList lines = out.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("<?xml version=")));
    EXPECT_EQ(lines[1], QStringLiteral("<!-- head -->"));
    EXPECT_EQ(lines[2], QStringLiteral("<r><a x=\"1\"/><b>t</b></r>"));
    EXPECT_EQ(lines[3], QString());
}

TEST(XMLOutput, AttributesKeepTheSourceOrderAndNewOnesFollow)
{
    // Eight attributes: Qt's hash order matches this by chance once in 40320.
    const QString text = QStringLiteral(
        "<r zeta=\"1\" alpha=\"2\" mid=\"3\" beta=\"4\" yank=\"5\" c=\"6\" q=\"7\" d=\"8\">"
        "<e k=\"1\" j=\"2\" i=\"3\" h=\"4\"/></r>");
    TXMLDocument doc(text);
    doc.SetActive(true);
    EXPECT_EQ(AttributeOrderOf(doc.GetXML()), AttributeOrderOf(text));

    TXMLNode e = doc.DocumentElement().ChildNodes()[0];
    e.SetAttribute(QStringLiteral("j"), QStringLiteral("changed"));
    e.SetAttribute(QStringLiteral("b"), QStringLiteral("new1"));
    e.SetAttribute(QStringLiteral("a"), QStringLiteral("new2"));
    const QList<QStringList> order = AttributeOrderOf(doc.GetXML());
    ASSERT_EQ(order.size(), 2);
    EXPECT_EQ(order[1], (QStringList{"k", "j", "i", "h", "b", "a"}));
}

TEST(XMLOutput, ValuesAndTextReadBackUnchanged)
{
    const QString tricky = QStringLiteral("a&b<c>d\"e'f\tg\nh\ri  j]]>k é 日本");
    TXMLDocument doc(QStringLiteral("<r><x>text &amp; &lt;more&gt;\nline</x><!--c--></r>"));
    doc.SetActive(true);
    doc.DocumentElement().SetAttribute(QStringLiteral("v"), tricky);
    const QString out = doc.GetXML();
    ExpectCrLfLines(out, 2);  // the LF inside <x> becomes CR LF too

    QDomDocument back;
    ASSERT_TRUE(back.setContent(out));
    const QDomElement root = back.documentElement();
    EXPECT_EQ(root.attribute(QStringLiteral("v")), tricky);
    EXPECT_EQ(root.firstChildElement(QStringLiteral("x")).text(),
              QStringLiteral("text & <more>\nline"));
    EXPECT_TRUE(root.lastChild().isComment());
}

TEST(XMLOutput, EmptyElementsAreSelfClosing)
{
    TXMLDocument doc(QStringLiteral("<r><a></a><b>x</b></r>"));
    doc.SetActive(true);
    EXPECT_EQ(doc.GetXML(), QStringLiteral("<r><a/><b>x</b></r>\r\n"));
}

}  // namespace
