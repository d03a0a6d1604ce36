#include "platform/DialogUnits.h"

#include <QFontMetrics>

#include <cmath>

namespace ombrive {

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average width over the 52 letters, rounded to the nearest pixel.
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int total = metrics.horizontalAdvance(letters);
    baseX = (total / 26 + 1) / 2;
    baseY = metrics.height();
    if (baseX < 1)
        baseX = 1;
    if (baseY < 1)
        baseY = 1;
}

int DialogUnits::scale(int units, int base, int divisor) {
    // Rounded to nearest like the classic conversion, also for negatives.
    const long long product = static_cast<long long>(units) * base;
    const long long half = divisor / 2;
    const long long scaled =
        product >= 0 ? (product + half) / divisor : -((-product + half) / divisor);
    return static_cast<int>(scaled);
}

} // namespace ombrive
