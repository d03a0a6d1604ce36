#pragma once

namespace ombrive {

// The thousands separator of the user's language settings, as spreadsheets
// on this desktop write it: '.', ',' or 0 for any other. The program's own
// numbers always use '.' for decimals and no thousands separator.
char UserThousandsSeparator();

} // namespace ombrive
