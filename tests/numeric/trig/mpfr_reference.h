// sin and cos rounded to nearest by MPFR (natively only: there is no MinGW
// build of it), and how close a result lies to a rounding boundary.
#pragma once

#include <mpfr.h>

namespace verrin_test {

class MpfrReference {
public:
    MpfrReference() {
        mpfr_init2(x_, 53);
        mpfr_init2(y_, 53);
        mpfr_init2(wide_, 256);
        mpfr_init2(exact_, 320);
        mpfr_init2(approximate_, 320);
    }
    ~MpfrReference() {
        mpfr_clear(x_);
        mpfr_clear(y_);
        mpfr_clear(wide_);
        mpfr_clear(exact_);
        mpfr_clear(approximate_);
    }
    MpfrReference(const MpfrReference&) = delete;
    MpfrReference& operator=(const MpfrReference&) = delete;

    double sin(double x) { return apply(x, mpfr_sin); }
    double cos(double x) { return apply(x, mpfr_cos); }

    // Distance of f(x) from the nearest midpoint between doubles, in ulps of
    // the result (0.5 when it is a double): how hard it is to round.
    double sinHardness(double x) { return hardness(x, mpfr_sin); }
    double cosHardness(double x) { return hardness(x, mpfr_cos); }

    // |hi + lo - f(x)|, f(x) to 320 bits: the error of an unrounded
    // double-word result.
    double sinDeviation(double x, double hi, double lo) { return deviation(x, hi, lo, mpfr_sin); }
    double cosDeviation(double x, double hi, double lo) { return deviation(x, hi, lo, mpfr_cos); }

private:
    using Function = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

    double apply(double x, Function f) {
        mpfr_set_d(x_, x, MPFR_RNDN);
        f(y_, x_, MPFR_RNDN);
        return mpfr_get_d(y_, MPFR_RNDN);
    }

    double hardness(double x, Function f) {
        mpfr_set_d(x_, x, MPFR_RNDN);
        f(wide_, x_, MPFR_RNDN);
        if (mpfr_zero_p(wide_)) return 0.5;
        // f(x) / ulp: shift so the result's 53 bits are the integer part.
        const long exponent = mpfr_get_exp(wide_);
        mpfr_mul_2si(wide_, wide_, 53 - exponent, MPFR_RNDN);
        mpfr_abs(wide_, wide_, MPFR_RNDN);
        mpfr_t fraction;
        mpfr_init2(fraction, 256);
        mpfr_frac(fraction, wide_, MPFR_RNDN);
        mpfr_sub_d(fraction, fraction, 0.5, MPFR_RNDN);
        mpfr_abs(fraction, fraction, MPFR_RNDN);
        const double d = mpfr_get_d(fraction, MPFR_RNDN);
        mpfr_clear(fraction);
        return d;
    }

    double deviation(double x, double hi, double lo, Function f) {
        mpfr_set_d(x_, x, MPFR_RNDN);
        f(exact_, x_, MPFR_RNDN);
        // hi + lo spans fewer than 320 bits: exact.
        mpfr_set_d(approximate_, hi, MPFR_RNDN);
        mpfr_add_d(approximate_, approximate_, lo, MPFR_RNDN);
        mpfr_sub(approximate_, approximate_, exact_, MPFR_RNDN);
        mpfr_abs(approximate_, approximate_, MPFR_RNDN);
        return mpfr_get_d(approximate_, MPFR_RNDU);
    }

    mpfr_t x_;
    mpfr_t y_;
    mpfr_t wide_;
    mpfr_t exact_;
    mpfr_t approximate_;
};

}  // namespace verrin_test
