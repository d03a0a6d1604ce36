#pragma once

#include "base/FileError.h"
#include "io/ZoneGeometry.h"
#include "model/ModelState.h"
#include "platform/CMapPanel.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace ombrive {

// The page "Mappa" of Diagnostica: the study folder's geometry, read once,
// and the matrices of the state whose rows are zones or locations.
class DiagnosticsMap {
  public:
    // Nothing when the study folder has no geometry or it cannot be read.
    // waitForState, when given, runs before the map reads the state (it
    // waits for whatever else works on it).
    static std::unique_ptr<DiagnosticsMap> create(CReportWindow& window, ModelState& state,
                                                  const std::filesystem::path& folder,
                                                  std::function<void()> waitForState = {});

    void redraw() { panel->redraw(); }
    // The map shown, as the batch tool's map step writes it: SVG, or PNG for
    // a name ending in ".png".
    IoResult save(const std::string& path) const;
    CMapPanel& mapPanel() { return *panel; }

  private:
    DiagnosticsMap(ModelState& model, ZoneGeometry shapes)
        : state(model), geometry(std::move(shapes)) {}
    MapPicture picture(const std::string& matrix, int layer, int column) const;

    ModelState& state;
    std::function<void()> waitForState;
    ZoneGeometry geometry;
    std::unique_ptr<CMapPanel> panel;
};

} // namespace ombrive
