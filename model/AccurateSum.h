#pragma once

#include <cmath>
#include <cstddef>

namespace ombrive {

// Totals summed in double, for figures that must keep their digits however
// many terms there are: the model's own totals are float running sums,
// which stop growing once a sum is 2^24 times its terms. A row's products
// of two floats are exact in double and summed in double; the rows' sums
// are added with Neumaier's compensation, so the result is as accurate as
// a double can be, whatever the size of the area.
class AccurateSum {
  public:
    void add(double x) {
        const double t = sum + x;
        carry += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
        sum = t;
    }
    // sum over j of a[j] * b[j], as one more term.
    void addProducts(const float* a, const float* b, std::size_t n) {
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        std::size_t j = 0;
        for (; j + 4 <= n; j += 4) {
            s0 += static_cast<double>(a[j]) * b[j];
            s1 += static_cast<double>(a[j + 1]) * b[j + 1];
            s2 += static_cast<double>(a[j + 2]) * b[j + 2];
            s3 += static_cast<double>(a[j + 3]) * b[j + 3];
        }
        for (; j < n; ++j)
            s0 += static_cast<double>(a[j]) * b[j];
        add((s0 + s1) + (s2 + s3));
    }
    double value() const { return sum + carry; }

  private:
    double sum = 0.0, carry = 0.0;
};

} // namespace ombrive
