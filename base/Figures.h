#pragma once

#include <string>

namespace ombrive {

// A change or ratio in three significant digits, as every front end prints
// it: "1.234e-05"; "nan" for NaN.
std::string shortFigure(double value);

} // namespace ombrive
