#include "gui/source/ObsvPoints.h"

#include <gtest/gtest.h>

namespace {

TEST(ObsvPoints, ClicksOnOneLineRecordOnePoint)
{
    CObsvPoints points;
    EXPECT_EQ(points.Next(), nullptr);
    EXPECT_EQ(points.Previous(), nullptr);
    points.Add({7, 10, 3, 0, 5});
    points.Add({7, 10, 8, 0, 6}); // same line: the index moves to it, nothing is added
    ASSERT_EQ(points.GetCount(), 1);
    EXPECT_EQ(points.At(0).column, 3);
    points.Add({7, 11, 0, 0, 6});
    points.Add({8, 11, 0, 0, 6}); // another file
    EXPECT_EQ(points.GetCount(), 3);
    EXPECT_EQ(points.GetIndex(), 2);
    // A line seen before, but not last, is appended again.
    points.Add({7, 10, 1, 0, 0});
    EXPECT_EQ(points.GetCount(), 4);
}

TEST(ObsvPoints, PreviousThenNextReturnsAndBothEndsWrap)
{
    CObsvPoints points;
    points.Add({7, 10, 0, 4, 100});
    points.Add({7, 50, 2, 0, 140});
    points.Add({9, 5, 1, 0, 0});
    const CObsvPoints::Point* p = points.Previous();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, (CObsvPoints::Point{7, 50, 2, 0, 140}));
    p = points.Next();
    EXPECT_EQ(*p, (CObsvPoints::Point{9, 5, 1, 0, 0}));
    EXPECT_EQ(points.Next()->line, 10);    // past the end: the first
    EXPECT_EQ(points.Previous()->line, 5); // before the first: the last
    EXPECT_EQ(points.Previous()->line, 50);
}

} // namespace
