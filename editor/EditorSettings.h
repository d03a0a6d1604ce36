#pragma once

namespace ombrive {

// Program-wide settings shared by every matrix editor.

// Six decimals instead of three in the grid and in the text export. The main
// dialog sets it only while the editor shows C, so the editors opened from that
// one (totals) show six decimals too.
inline bool highPrecision = false;

// The file type last chosen in the "Salva" or "Carica" dialog of any editor,
// preselected in the next one: 1 matrix form, 2 vector form, 3 CSV.
inline int textFormIndex = 1;

} // namespace ombrive
