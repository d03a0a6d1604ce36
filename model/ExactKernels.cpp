#include "ExactKernels.h"

#include <atomic>

namespace exact {

namespace portable {

void accumulate(float* sum, const float* p, const Coefficient& b, std::size_t n,
                bool checkRange) {
    for (std::size_t i = 0; i < n; ++i) {
        const double s = static_cast<double>(sum[i]) + b.fast * static_cast<double>(p[i]);
        if (nearHalfWay(s) || (checkRange && outsideNormalRange(s)))
            sum[i] = accumulatedExactly(sum[i], p[i], b);
        else
            sum[i] = static_cast<float>(s);
    }
}

void quotientRow(float* out, const float* a, float scale, const double* e, float divisor,
                 std::size_t n) {
    const double sc = scale, dv = divisor;
    for (std::size_t i = 0; i < n; ++i) {
        const double q = sc * static_cast<double>(a[i]) * e[i] / dv;
        out[i] = needsExtended(q) ? quotientExactly(a[i], scale, e[i], divisor)
                                  : static_cast<float>(q);
    }
}

} // namespace portable

namespace {

// -1 until first use: the choice needs the CPU's features, which must not be
// asked for during static initialisation.
std::atomic<int> chosen{-1};

} // namespace

bool isaSupported(Isa isa) {
#if defined(__x86_64__) && defined(OMBRIVE_X86_KERNELS)
    __builtin_cpu_init();
    switch (isa) {
    case Isa::portable:
        return true;
    case Isa::avx2:
        return __builtin_cpu_supports("avx2");
    case Isa::avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
    }
    return false;
#else
    return isa == Isa::portable;
#endif
}

Isa bestIsa() {
    if (isaSupported(Isa::avx512))
        return Isa::avx512;
    if (isaSupported(Isa::avx2))
        return Isa::avx2;
    return Isa::portable;
}

Isa currentIsa() {
    int isa = chosen.load(std::memory_order_relaxed);
    if (isa < 0) {
        isa = static_cast<int>(bestIsa());
        chosen.store(isa, std::memory_order_relaxed);
    }
    return static_cast<Isa>(isa);
}

void useIsa(Isa isa) { chosen.store(static_cast<int>(isaSupported(isa) ? isa : bestIsa())); }

void accumulate(float* sum, const float* p, const Coefficient& b, std::size_t n,
                bool checkRange) {
    switch (currentIsa()) {
#if defined(OMBRIVE_X86_KERNELS)
    case Isa::avx512:
        return avx512::accumulate(sum, p, b, n, checkRange);
    case Isa::avx2:
        return avx2::accumulate(sum, p, b, n, checkRange);
#endif
    default:
        return portable::accumulate(sum, p, b, n, checkRange);
    }
}

void quotientRow(float* out, const float* a, float scale, const double* e, float divisor,
                 std::size_t n) {
    switch (currentIsa()) {
#if defined(OMBRIVE_X86_KERNELS)
    case Isa::avx512:
        return avx512::quotientRow(out, a, scale, e, divisor, n);
    case Isa::avx2:
        return avx2::quotientRow(out, a, scale, e, divisor, n);
#endif
    default:
        return portable::quotientRow(out, a, scale, e, divisor, n);
    }
}

} // namespace exact
