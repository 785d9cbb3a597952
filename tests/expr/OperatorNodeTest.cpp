/*
 * Checks the operator table and the two ways to a record in it, by token text and by id. The table
 * itself is swept first, then a COperatorNode is built each way and its fields are compared with
 * the expected record. Input that matches no record gives id 0, group 0 and an empty text. Prefix
 * and postfix ++ share one text, so a lookup by text yields the postfix record and the prefix one
 * is reached by id.
 */
#include "expr/OperatorNode.h"

#include <gtest/gtest.h>

#include <set>

TEST(OperatorNode, TableHoldsEachIdOnceAndTheInternalTokens)
{
    std::set<U32> ids;
    for (const OPERATOR_INFO& info : OPERATOR_TABLE) {
        EXPECT_TRUE(ids.insert(info.id).second) << info.id;
        EXPECT_GE(info.group, 1u);
        EXPECT_LE(info.group, 12u);
    }
    // 37 different ids with 1 as the lowest and 37 as the highest leave no gap. A new operator
    // changes these numbers and the unknown ids 38 used below.
    EXPECT_EQ(ids.size(), 37u);
    EXPECT_EQ(*ids.begin(), 1u);
    EXPECT_EQ(*ids.rbegin(), 37u);
    EXPECT_EQ(OperatorText(OP_CAST), QStringView(u"\u00A7"));
    EXPECT_EQ(OperatorText(OP_DEREF), QStringView(u"\u00B0"));
    EXPECT_TRUE(OperatorText(0).isEmpty());
    EXPECT_TRUE(OperatorText(38).isEmpty());
}

TEST(OperatorNode, LookupByText)
{
    struct Case
    {
        const char16_t* text;
        U32 id;
        bool twoOperands;
        bool leftToRight;
        U32 group;
    };
    const Case cases[] = {
        {u"++", OP_POST_INC, false, true, 1}, // never the prefix record
        {u"--", OP_POST_DEC, false, true, 1},   {u"]", OP_INDEX_CLOSE, false, false, 1},
        {u"[", OP_INDEX_OPEN, true, true, 1},   {u"sizeof", OP_SIZEOF, false, false, 2},
        {u"\u00B0", OP_DEREF, false, false, 2}, {u"'", OP_MINUS, false, false, 2},
        {u"->", OP_ARROW, true, true, 1},       {u"|", OP_BIT_OR, true, true, 10},
        {u"||", OP_OR, true, true, 12},         {u"=", OP_NONE, false, false, 0},
        {u"", OP_NONE, false, false, 0},        {u"Sizeof", OP_NONE, false, false, 0},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        // The second lookup comes from the cache and must agree with the first.
        for (int round = 0; round < 2; ++round) {
            const COperatorNode node(text);
            EXPECT_EQ(node.id, c.id) << text.toStdString();
            EXPECT_EQ(node.twoOperands, c.twoOperands) << text.toStdString();
            EXPECT_EQ(node.leftToRight, c.leftToRight) << text.toStdString();
            EXPECT_EQ(node.group, c.group) << text.toStdString();
            EXPECT_EQ(node.GetText(), c.id ? text : QString()) << text.toStdString();
        }
    }
}

TEST(OperatorNode, LookupById)
{
    // The braces are needed: with parentheses the line would declare a function taking a U32 named
    // OP_PRE_INC.
    const COperatorNode preInc{U32(OP_PRE_INC)};
    EXPECT_EQ(preInc.GetText(), "++");
    EXPECT_EQ(preInc.group, 2u);
    EXPECT_FALSE(preInc.twoOperands);

    for (const OPERATOR_INFO& info : OPERATOR_TABLE) {
        const COperatorNode node(info.id);
        EXPECT_EQ(node.id, info.id);
        EXPECT_EQ(node.text, info.text);
        EXPECT_EQ(node.group, info.group);
        // A copy carries the same record.
        const COperatorNode copy(node);
        EXPECT_EQ(copy.id, info.id);
        EXPECT_EQ(copy.GetText(), node.GetText());
    }
    // The values directly below and above the valid ids, and the largest U32.
    for (U32 unknown : {0u, 38u, 0xFFFFFFFFu}) {
        const COperatorNode node(unknown);
        EXPECT_EQ(node.id, 0u);
        EXPECT_TRUE(node.GetText().isEmpty());
        EXPECT_EQ(node.group, 0u);
    }
    EXPECT_EQ(COperatorNode().id, 0u);
}
