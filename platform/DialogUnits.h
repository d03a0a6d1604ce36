#pragma once

#include <QFont>

namespace ombrive {

// Converts dialog units to pixels with the base units of a dialog font: a
// horizontal unit is a quarter of the average character width, a vertical
// unit an eighth of the character height.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);
    int x(int units) const { return scale(units, baseX, 4); }
    int y(int units) const { return scale(units, baseY, 8); }
    int baseWidth() const { return baseX; }
    int baseHeight() const { return baseY; }

  private:
    static int scale(int units, int base, int divisor);
    int baseX;
    int baseY;
};

} // namespace ombrive
