#pragma once

#include "ExactArithmetic.h"

#include <cstddef>

// Loops over many independent elements at once, each giving exactly the
// value of the extended-precision form element by element. They run in
// double on the widest vector unit the machine has; an element whose double
// value could round to a different float is redone in the extended form
// from its previous value, so the results never depend on the unit used.
namespace exact {

enum class Isa { portable, avx2, avx512 };

bool isaSupported(Isa isa);
Isa bestIsa();
// The unit the kernels use; by default the best one. Tests pin each in turn.
Isa currentIsa();
void useIsa(Isa isa);

// sum[n] = float(sum[n] + b * p[n]): the term and the sum in extended
// precision, the sum rounded to float. Needs every sum[n], p[n] and b
// non-negative, p[n] finite. With checkRange false the caller has proved
// that no new sum can fall below the smallest normal float (other than 0)
// or reach the largest.
void accumulate(float* sum, const float* p, const Coefficient& b, std::size_t n,
                bool checkRange);

// out[n] = float(((scale * a[n]) * e[n]) / divisor), each product and the
// quotient in extended precision. Any signs and values.
void quotientRow(float* out, const float* a, float scale, const double* e, float divisor,
                 std::size_t n);

// Per-architecture implementations behind the two entry points above.
namespace portable {
void accumulate(float* sum, const float* p, const Coefficient& b, std::size_t n, bool checkRange);
void quotientRow(float* out, const float* a, float scale, const double* e, float divisor,
                 std::size_t n);
} // namespace portable
namespace avx2 {
void accumulate(float* sum, const float* p, const Coefficient& b, std::size_t n, bool checkRange);
void quotientRow(float* out, const float* a, float scale, const double* e, float divisor,
                 std::size_t n);
} // namespace avx2
namespace avx512 {
void accumulate(float* sum, const float* p, const Coefficient& b, std::size_t n, bool checkRange);
void quotientRow(float* out, const float* a, float scale, const double* e, float divisor,
                 std::size_t n);
} // namespace avx512

// The extended forms, element by element: what every kernel must give.
inline float accumulatedExactly(float sum, float p, const Coefficient& b) {
    return addRounded(sum, b.exact * ext(p));
}
inline float quotientExactly(float a, float scale, double e, float divisor) {
    return static_cast<float>(ext(scale) * ext(a) * static_cast<Extended>(e) / ext(divisor));
}

} // namespace exact
