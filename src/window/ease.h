#pragma once

#include <cstdint>

// Easing curves: where an animation stands between its start and end value at a given progress.
namespace tavlok {

// The curves by number; the numbers are part of the animations' interface, so they never change.
enum EaseKind : std::int32_t {
    EaseQuadIn = 1,
    EaseQuadOut = 2,
    EaseQuadInOut = 3,
    EaseCubicIn = 4,
    EaseCubicOut = 5,
    EaseCubicInOut = 6,
    EaseQuartIn = 7,
    EaseQuartOut = 8,
    EaseQuartInOut = 9,
    EaseQuintIn = 10,
    EaseQuintOut = 11,
    EaseQuintInOut = 12,
    EaseSineIn = 13,
    EaseSineOut = 14,
    EaseSineInOut = 15,
    EaseExpoIn = 16,
    EaseExpoOut = 17,
    EaseExpoInOut = 18,
    EaseCircIn = 19,
    EaseCircOut = 20,
    EaseCircInOut = 21,
    EaseBounceIn = 22,
    EaseBounceOut = 23,
    EaseBounceInOut = 24,
    EaseBackIn = 25,
    EaseBackOut = 26,
    EaseBackInOut = 27,
    EaseElasticIn = 28,
    EaseElasticOut = 29,
    EaseElasticInOut = 30,
    EaseShortestAngle = 31,  // start and end in degrees; turns the shorter way round
    EaseSwing = 32,
    EaseElasticDecay = 33,  // a swing about 0 that dies away: gives 0 at both ends, whatever the start
};

// The value of curve `kind` from start to end at `progress` (0 to 1). A progress outside 0..1 by more than 1e-7
// counts as 0 or 1; within that margin it is used as it is. A kind outside 1..33 gives 0.
double Ease(double progress, std::int32_t start, std::int32_t end, EaseKind kind);

}  // namespace tavlok
