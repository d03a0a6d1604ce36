#pragma once

#include "base/FileError.h"

#include <string>

namespace ombrive {

// Writes an SVG drawing as a PNG image, pixelsPerPoint pixels for each unit
// of the drawing (2: sharp on a high-density screen and in print). The
// drawing is rendered by librsvg, loaded when first needed; the file is
// complete or not written.
IoResult writeSvgAsPng(const std::string& svg, const std::string& path,
                       double pixelsPerPoint = 2.0);

} // namespace ombrive
