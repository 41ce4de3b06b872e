// SPDX-License-Identifier: GPL-3.0-or-later
// Nodes: child positions, the list index error, attributes.
#include "base/Exceptions.h"
#include "xmldom/XMLDocument.h"

#include <gtest/gtest.h>

namespace {

TEST(XMLNode, WhitespaceOnlyTextIsDroppedAndEveryOtherChildCounts)
{
    TXMLDocument doc(QStringLiteral("<r>\n  <a/>\r\n\t<!-- note -->\n  <b>  x  </b> \n"
                                    "  <![CDATA[ ]]>\n  tail\n</r>\n"));
    doc.SetActive(true);
    const TXMLNodeList children = doc.DocumentElement().ChildNodes();
    ASSERT_EQ(children.Count(), 5);
    EXPECT_EQ(children[0].NodeName(), QStringLiteral("a"));
    EXPECT_EQ(children[1].NodeType(), QDomNode::CommentNode);
    EXPECT_EQ(children[2].NodeName(), QStringLiteral("b"));
    EXPECT_EQ(children[3].NodeType(), QDomNode::CDATASectionNode);
    EXPECT_EQ(children[4].NodeType(), QDomNode::TextNode);
    // Text that is not blank keeps its spaces.
    EXPECT_EQ(children[2].Text(), QStringLiteral("  x  "));
    EXPECT_EQ(children[2].ChildNodes().Count(), 1);
    EXPECT_EQ(children[0].ChildNodes().Count(), 0);
}

TEST(XMLNode, PositionsOutsideTheListThrowTheListIndexError)
{
    TXMLDocument doc(QStringLiteral("<r><a/><b/><c/></r>"));
    doc.SetActive(true);
    const TXMLNodeList children = doc.DocumentElement().ChildNodes();
    ASSERT_EQ(children.Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(children[i].NodeName(), QString(QChar('a' + i)));

    for (int index : {3, 4, 100, -1, -2}) {
        try {
            children.Nodes(index);
            ADD_FAILURE() << "no error for " << index;
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), EListError::IndexOutOfBounds(index).Message());
            EXPECT_TRUE(e.Message().contains(QStringLiteral("(%1)").arg(index))) << e.what();
        }
    }
    // An element without children.
    EXPECT_THROW(children[0].ChildNodes()[0], EListError);
}

TEST(XMLNode, SetAttributeReplacesOrAdds)
{
    TXMLDocument doc(QStringLiteral("<r one=\"1\" two=\"2\"/>"));
    doc.SetActive(true);
    TXMLNode root = doc.DocumentElement();

    root.SetAttribute(QStringLiteral("one"), QStringLiteral("uno"));
    root.SetAttribute(QStringLiteral("three"), QStringLiteral("3"));
    root.SetAttribute(QStringLiteral("empty"), QString());

    EXPECT_EQ(root.Attribute(QStringLiteral("one")), QStringLiteral("uno"));
    EXPECT_EQ(root.Attribute(QStringLiteral("two")), QStringLiteral("2"));
    EXPECT_EQ(root.Attribute(QStringLiteral("three")), QStringLiteral("3"));
    EXPECT_TRUE(root.HasAttribute(QStringLiteral("empty")));
    EXPECT_TRUE(root.Attribute(QStringLiteral("empty")).isEmpty());
    EXPECT_FALSE(root.HasAttribute(QStringLiteral("four")));
    EXPECT_TRUE(root.Attribute(QStringLiteral("four")).isNull());
    // A replaced attribute keeps its place; added ones follow in order.
    EXPECT_EQ(root.AttributeNames(),
              (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"),
                           QStringLiteral("empty")}));
    // The same edit seen through a fresh handle on the same tree.
    EXPECT_EQ(doc.DocumentElement().Attribute(QStringLiteral("one")), QStringLiteral("uno"));
}

TEST(XMLNode, AttributesOnlyOnElements)
{
    TXMLDocument doc(QStringLiteral("<r><!--c-->text</r>"));
    doc.SetActive(true);
    const TXMLNodeList children = doc.DocumentElement().ChildNodes();
    ASSERT_EQ(children.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        TXMLNode n = children[i];
        EXPECT_FALSE(n.IsElement());
        EXPECT_THROW(n.SetAttribute(QStringLiteral("x"), QStringLiteral("1")), Exception);
        EXPECT_FALSE(n.HasAttribute(QStringLiteral("x")));
        EXPECT_TRUE(n.AttributeNames().isEmpty());
    }
}

TEST(XMLNode, NullNodeThrowsInsteadOfCrashing)
{
    TXMLNode none;
    EXPECT_TRUE(none.IsNull());
    EXPECT_THROW(none.ChildNodes(), Exception);
    EXPECT_THROW(none.NodeName(), Exception);
    EXPECT_THROW(none.Attribute(QStringLiteral("x")), Exception);
    EXPECT_THROW(none.SetAttribute(QStringLiteral("x"), QStringLiteral("1")), Exception);
}

}  // namespace
