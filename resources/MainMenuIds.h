#pragma once

namespace ombrive {

// Command ids of the main window's menu bar. LOAD, SAVE and Esci carry the
// ids of the buttons "LOAD", "SAVE" and "Quit" of the template "MAIN", so
// they reach exactly the code those buttons reach; the others are commands
// of their own, outside the template's id range.
namespace mainMenu {
inline constexpr int idQuit = 102;
inline constexpr int idLoad = 115;
inline constexpr int idSave = 116;
inline constexpr int idSimulateUntil = 201;
inline constexpr int idCalibrateBetaUntil = 202;
inline constexpr int idCalibrateWUntil = 203;
inline constexpr int idFitBeta = 204;
inline constexpr int idDiagnostics = 205;
inline constexpr int idAbout = 206;
inline constexpr int idHelp = 207;
// Stands for the list of recent state files while it is empty; the files
// take the ids from idFirstRecentFile on, at most maxRecentFiles of them.
inline constexpr int idRecentFiles = 208;
inline constexpr int idFirstRecentFile = 210;
inline constexpr int maxRecentFiles = 9;
} // namespace mainMenu

} // namespace ombrive
