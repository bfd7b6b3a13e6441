#include "numeric/vector3.h"

#include "numeric/correctly_rounded_trig.h"

namespace verrin {

namespace {
constexpr double radiansPerDegree = 0.017453292519943295;
}

void eulerToRotation(double first, double second, double third, double rotation[9]) {
    const double a = first * radiansPerDegree;
    const double b = second * radiansPerDegree;
    const double c = third * radiansPerDegree;
    // Correctly rounded, so that every platform gets the same rotation; each
    // angle's sine and cosine share one argument reduction.
    double sA, cA, sB, cB, sC, cC;
    correctlyRoundedSinCos(a, sA, cA);
    correctlyRoundedSinCos(b, sB, cB);
    correctlyRoundedSinCos(c, sC, cC);
    rotation[0] = cA * cC - sA * cB * sC;
    rotation[1] = sA * cC + cA * cB * sC;
    rotation[2] = sB * sC;
    rotation[3] = -cA * sC - sA * cB * cC;
    rotation[4] = cA * cB * cC - sA * sC;
    rotation[5] = sB * cC;
    rotation[6] = sA * sB;
    rotation[7] = -cA * sB;
    rotation[8] = cB;
}

}  // namespace verrin
