#include "window/ease.h"

#include <algorithm>
#include <cmath>

namespace tavlok {
namespace {

// The curves keep these short values of pi and 2 pi (not the full-precision ones), so that every curve gives
// the very values the launcher has always shown.
constexpr double P = 3.1415926535;
constexpr double Q = 6.283185307;

// Every comparison on the curves allows this margin: progress built from repeated steps of 10 / duration lands a
// hair beside 0.5 or 1, and must still count as there.
constexpr double kTolerance = 1e-7;

bool Below(double a, double b) { return a - b < -kTolerance; }
bool Above(double a, double b) { return a - b > kTolerance; }
bool Near(double a, double b) { return std::fabs(a - b) <= kTolerance; }

// Progress may stand up to the margin beyond 0 or 1, where a root or a fractional power would take a negative
// number: such a number counts as 0 (the curve's end value) instead of giving NaN.
double Root(double x) { return std::sqrt(std::max(x, 0.0)); }
double Power(double base, double exponent) { return std::pow(std::max(base, 0.0), exponent); }

// The bounce-out curve from b to e at d, four parabolic arcs of falling height.
double Bounce(double b, double e, double d) {
    double c = e - b;
    if (Below(d, 1 / 2.75)) return b + c * 7.5625 * d * d;
    if (Below(d, 2 / 2.75)) {
        d -= 1.5 / 2.75;
        return b + c * (7.5625 * d * d + 0.75);
    }
    if (Below(d, 2.5 / 2.75)) {
        d -= 2.25 / 2.75;
        return b + c * (7.5625 * d * d + 0.9375);
    }
    d -= 2.625 / 2.75;
    return b + c * (7.5625 * d * d + 0.984375);
}

}  // namespace

double Ease(double progress, std::int32_t start, std::int32_t end, EaseKind kind) {
    double t = progress;
    if (t < -kTolerance) {
        t = 0;
    } else if (t - 1 > kTolerance) {
        t = 1;
    }
    double b = start;
    double e = end;
    double c = e - b;
    double u = 2 * t;  // the in-out curves run their two halves over 0..1 each

    switch (kind) {
        case EaseQuadIn:
            return b + c * t * t;
        case EaseQuadOut:
            return b - c * t * (t - 2);
        case EaseQuadInOut: {
            if (Below(u, 1)) return b + c / 2 * u * u;
            double v = u - 1;
            return b - c / 2 * (v * (v - 2) - 1);
        }
        case EaseCubicIn:
            return b + c * t * t * t;
        case EaseCubicOut: {
            double v = t - 1;
            return b + c * (v * v * v + 1);
        }
        case EaseCubicInOut: {
            if (Below(u, 1)) return b + c / 2 * u * u * u;
            double v = u - 2;
            return b + c / 2 * (v * v * v + 2);
        }
        case EaseQuartIn:
            return b + c * t * t * t * t;
        case EaseQuartOut: {
            double v = t - 1;
            return b - c * (v * v * v * v - 1);
        }
        case EaseQuartInOut: {
            if (Below(u, 1)) return b + c / 2 * u * u * u * u;
            double v = u - 2;
            return b - c / 2 * (v * v * v * v - 2);
        }
        case EaseQuintIn:
            return b + c * t * t * t * t * t;
        case EaseQuintOut: {
            double v = t - 1;
            return b + c * (v * v * v * v * v + 1);
        }
        case EaseQuintInOut: {
            if (Below(u, 1)) return b + c / 2 * u * u * u * u * u;
            double v = u - 2;
            return b + c / 2 * (v * v * v * v * v + 2);
        }
        case EaseSineIn:
            return b + c - c * std::cos(t * P / 2);
        case EaseSineOut:
            return b + c * std::sin(t * P / 2);
        case EaseSineInOut:
            return b - c / 2 * (std::cos(P * t) - 1);
        case EaseExpoIn:
            // No special case at 0: the curve starts 2^-10 of the way along, as it always has.
            return b + c * std::exp2(10 * (t - 1));
        case EaseExpoOut:
            return b + c * (1 - std::exp2(-10 * t));
        case EaseExpoInOut: {
            double w = u - 1;
            if (Below(u, 1)) return b + c / 2 * std::exp2(10 * w);
            return b + c / 2 * (2 - std::exp2(-10 * w));
        }
        case EaseCircIn:
            return b - c * (Root(1 - t * t) - 1);
        case EaseCircOut: {
            double v = t - 1;
            return b + c * Root(1 - v * v);
        }
        case EaseCircInOut: {
            if (Below(u, 1)) return b - c / 2 * (Root(1 - u * u) - 1);
            double v = u - 2;
            return b + c / 2 * (Root(1 - v * v) + 1);
        }
        case EaseBounceIn:
            return b + c - Bounce(0, c, 1 - t);
        case EaseBounceOut:
            return Bounce(b, e, t);
        case EaseBounceInOut:
            if (Below(t, 0.5)) return b + (c - Bounce(0, c, 1 - 2 * t)) * 0.5;
            return b + Bounce(0, c, 2 * t - 1) * 0.5 + c * 0.5;
        case EaseBackIn:
            return b + c * t * t * (2.70158 * t - 1.70158);
        case EaseBackOut: {
            double v = t - 1;
            return b + c * (v * v * (2.70158 * v + 1.70158) + 1);
        }
        case EaseBackInOut: {
            if (Below(u, 1)) return b + c / 2 * u * u * (3.5949095 * u - 2.5949095);
            double v = u - 2;
            return b + c / 2 * (v * v * (3.5949095 * v + 2.5949095) + 2);
        }
        case EaseElasticIn:
            if (Near(t, 0)) return b;
            if (Near(t, 1)) return e;
            return b - c * std::exp2(10 * (t - 1)) * std::sin(((t - 1) - 0.075) * Q / 0.3);
        case EaseElasticOut:
            if (Near(t, 0)) return b;
            if (Near(t, 1)) return e;
            return e + c * std::exp2(-10 * t) * std::sin((t - 0.075) * Q / 0.3);
        case EaseElasticInOut: {
            if (Near(t, 0)) return b;
            if (Near(u, 2)) return e;
            double w = u - 1;
            double a = (w - 0.075) * Q / 0.3;
            if (Below(w, 0)) return b - 0.5 * c * std::exp2(10 * w) * std::sin(a);
            return e + 0.5 * c * std::exp2(-10 * w) * std::sin(a);
        }
        case EaseShortestAngle:
            if (Below(c, -180)) return b + t * (e + 360 - b);
            if (Above(c, 180)) return b - t * (b + 360 - e);
            return b + t * c;
        case EaseSwing:
            return b + c * (1 + 1.2 * (1 - t)) * (t + std::sin(t * (2.5 * t * t * t + 0.2) * P) * Power(1 - t, 2.2));
        case EaseElasticDecay:
            // A swing about 0, not a move from start to end: start is not added.
            if (Near(t, 0) || Near(t, 1)) return 0;
            return e * std::exp2(-10 * t) * std::sin(t * Q / 0.3);
    }
    return 0;
}

}  // namespace tavlok
