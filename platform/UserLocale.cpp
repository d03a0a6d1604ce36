/*
 * Reads Qt's default locale afresh on each call; a space gives 0.
 */
#include "UserLocale.h"

#include <QLocale>

char UserThousandsSeparator() {
    const QString separator = QLocale().groupSeparator();
    if (separator == QLatin1String("."))
        return '.';
    if (separator == QLatin1String(","))
        return ',';
    return 0;
}
