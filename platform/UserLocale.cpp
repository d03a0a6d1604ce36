/*
 * Asks Qt's default locale for its group separator on each call, so a changed default shows at
 * once.
 */
#include "platform/UserLocale.h"

#include <QLocale>

namespace ombrive {

char UserThousandsSeparator() {
    const QString separator = QLocale().groupSeparator();
    if (separator == QLatin1String("."))
        return '.';
    if (separator == QLatin1String(","))
        return ',';
    return 0;
}

} // namespace ombrive
