#include "window/ease.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavlok {
namespace {

struct Midpoints {
    EaseKind kind;
    double at[3];  // from 0 to 1000 at t = 0.25, 0.5 and 0.75
};

// Worked out apart from the program, from the usual textbook forms of each curve (the out and in-out curves
// built from the in curve by mirroring), so that a slip in one of the program's own forms shows.
constexpr Midpoints kMidpoints[] = {
    {EaseQuadIn, {62.5, 250, 562.5}},
    {EaseQuadOut, {437.5, 750, 937.5}},
    {EaseQuadInOut, {125, 500, 875}},
    {EaseCubicIn, {15.625, 125, 421.875}},
    {EaseCubicOut, {578.125, 875, 984.375}},
    {EaseCubicInOut, {62.5, 500, 937.5}},
    {EaseQuartIn, {3.90625, 62.5, 316.40625}},
    {EaseQuartOut, {683.59375, 937.5, 996.09375}},
    {EaseQuartInOut, {31.25, 500, 968.75}},
    {EaseQuintIn, {0.9765625, 31.25, 237.3046875}},
    {EaseQuintOut, {762.6953125, 968.75, 999.0234375}},
    {EaseQuintInOut, {15.625, 500, 984.375}},
    {EaseSineIn, {76.1204675, 292.893219, 617.316568}},
    {EaseSineOut, {382.683432, 707.106781, 923.879533}},
    {EaseSineInOut, {146.446609, 500, 853.553391}},
    {EaseExpoIn, {5.52427173, 31.25, 176.776695}},
    {EaseExpoOut, {823.223305, 968.75, 994.475728}},
    {EaseExpoInOut, {15.625, 500, 984.375}},
    {EaseCircIn, {31.7541634, 133.974596, 338.562172}},
    {EaseCircOut, {661.437828, 866.025404, 968.245837}},
    {EaseCircInOut, {66.9872981, 500, 933.012702}},
    {EaseBounceIn, {27.34375, 234.375, 527.34375}},
    {EaseBounceOut, {472.65625, 765.625, 972.65625}},
    {EaseBounceInOut, {117.1875, 500, 882.8125}},
    {EaseBackIn, {-64.1365625, -87.6975, 182.5903125}},
    {EaseBackOut, {817.4096875, 1087.6975, 1064.1365625}},
    {EaseBackInOut, {-99.6818437, 500, 1099.6818437}},
    {EaseElasticIn, {-5.52427173, -15.625, 88.3883476}},
    {EaseElasticOut, {911.611652, 1015.625, 1005.52427}},
    {EaseElasticInOut, {-7.8125, 500, 1007.8125}},
    {EaseSwing, {663.336709, 1051.0158, 986.345141}},
};

// Every curve but the angle one, which reads 0 to 1000 as a turn the other way round.
TEST(Ease, EachCurveAtItsQuarters) {
    for (const Midpoints& curve : kMidpoints) {
        SCOPED_TRACE(curve.kind);
        EXPECT_NEAR(Ease(0.25, 0, 1000, curve.kind), curve.at[0], 1e-5);
        EXPECT_NEAR(Ease(0.5, 0, 1000, curve.kind), curve.at[1], 1e-5);
        EXPECT_NEAR(Ease(0.75, 0, 1000, curve.kind), curve.at[2], 1e-5);
    }
    EXPECT_DOUBLE_EQ(Ease(0.5, 0, 255, EaseCubicOut), 223.125);
}

TEST(Ease, EachCurveRunsFromStartToEnd) {
    const int b = 100, e = -60;  // downwards, and within half a turn for the angle curve
    for (int kind = EaseQuadIn; kind <= EaseSwing; ++kind) {
        SCOPED_TRACE(kind);
        double atStart = Ease(0, b, e, static_cast<EaseKind>(kind));
        double atEnd = Ease(1, b, e, static_cast<EaseKind>(kind));
        // The exponential curves never quite touch their far ends: they stop 2^-10 of the way (or of the half
        // way) short.
        double gap = kind == EaseExpoInOut ? (e - b) / 2048.0 : (e - b) / 1024.0;
        EXPECT_NEAR(atStart, kind == EaseExpoIn || kind == EaseExpoInOut ? b + gap : b, 1e-6);
        EXPECT_NEAR(atEnd, kind == EaseExpoOut || kind == EaseExpoInOut ? e - gap : e, 1e-6);
    }
    EXPECT_DOUBLE_EQ(Ease(0, 100, 1124, EaseExpoIn), 101);
}

TEST(Ease, ElasticDecaySwingsAboutZeroWhateverTheStart) {
    EXPECT_EQ(Ease(0, 50, 200, EaseElasticDecay), 0);
    EXPECT_EQ(Ease(1, 50, 200, EaseElasticDecay), 0);
    double mid = Ease(0.3, 0, 200, EaseElasticDecay);
    EXPECT_NE(mid, 0);
    EXPECT_DOUBLE_EQ(Ease(0.3, 77, 200, EaseElasticDecay), mid);
    EXPECT_DOUBLE_EQ(Ease(0.3, 0, 400, EaseElasticDecay), 2 * mid);
}

TEST(Ease, ShortestAngleTurnsTheShortWayRound) {
    for (double t : {0.0, 0.25, 0.5, 1.0}) {
        SCOPED_TRACE(t);
        EXPECT_DOUBLE_EQ(Ease(t, 350, 10, EaseShortestAngle), 350 + 20 * t);
        EXPECT_DOUBLE_EQ(Ease(t, 10, 350, EaseShortestAngle), 10 - 20 * t);
        // Exactly half a turn is not shorter the other way.
        EXPECT_DOUBLE_EQ(Ease(t, 200, 20, EaseShortestAngle), 200 - 180 * t);
        EXPECT_DOUBLE_EQ(Ease(t, 20, 200, EaseShortestAngle), 20 + 180 * t);
    }
}

TEST(Ease, ProgressJustOutsideTheRangeIsUsedFurtherOutItIsClamped) {
    // The angle curve is a straight line there, so the progress it used can be read back.
    EXPECT_DOUBLE_EQ(Ease(-1e-8, 0, 100, EaseShortestAngle), -1e-6);
    EXPECT_DOUBLE_EQ(Ease(1 + 1e-8, 0, 100, EaseShortestAngle), 100 + 1e-6);
    EXPECT_DOUBLE_EQ(Ease(-0.1, 0, 100, EaseShortestAngle), 0);
    EXPECT_DOUBLE_EQ(Ease(1.1, 0, 100, EaseShortestAngle), 100);
    EXPECT_DOUBLE_EQ(Ease(-5, 0, 100, EaseCubicOut), 0);
    // Within the margin the elastic curves already count as at their ends.
    EXPECT_DOUBLE_EQ(Ease(1 + 1e-8, 0, 100, EaseElasticOut), 100);
    // Where the margin would take a root or a power of a negative number, the curves still give numbers.
    for (EaseKind kind : {EaseCircIn, EaseCircOut, EaseSwing}) {
        SCOPED_TRACE(kind);
        EXPECT_NEAR(Ease(-1e-8, 0, 100, kind), 0, 1e-3);
        EXPECT_NEAR(Ease(1 + 1e-8, 0, 100, kind), 100, 1e-3);
    }
}

TEST(Ease, UnknownKindGivesZero) {
    for (int kind : {0, 34, -1}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(Ease(0.5, 100, 200, static_cast<EaseKind>(kind)), 0);
    }
}

}  // namespace
}  // namespace tavlok
