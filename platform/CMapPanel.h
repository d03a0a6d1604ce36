#pragma once

#include "platform/CReportWindow.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrive {

// What the map page draws, as plain data in the plane of the geometry.
struct MapPlace {
    std::string label;
    std::string value; // as shown on hover
    std::string fill;  // a CSS colour "#rrggbb"; empty: no value (grey)
    // A zone's rings (even-odd rule), or for a point one ring of one point.
    std::vector<std::vector<std::pair<double, double>>> rings;
    bool unit = false; // a point unit: drawn as a square
};

struct MapPicture {
    std::string title;
    std::vector<MapPlace> places;
    std::vector<std::pair<std::string, std::string>> legend; // colour, text
    double metresPerUnit = 1.0;                              // 0: the plane's unit is unknown
};

// A matrix the page offers, with the names of its layers and columns.
struct MapChoice {
    std::string matrix;
    std::vector<std::string> layers, columns;
};

// The page "Mappa" of a report window, after its charts: the matrix, layer
// and column chosen above the map (the column "Totale" is the sum of the
// columns), the map with zoom (wheel, or the "+" and "−" buttons) and pan
// (drag), each place's name and value on hover, the legend of the classes
// and a scale bar that follows the zoom.
class CMapPanel {
  public:
    using Draw = std::function<MapPicture(const std::string& matrix, int layer, int column)>;

    // column -1 is the total.
    CMapPanel(CReportWindow& window, std::vector<MapChoice> choices, Draw draw);
    ~CMapPanel();
    CMapPanel(const CMapPanel&) = delete;
    CMapPanel& operator=(const CMapPanel&) = delete;

    // Draws the chosen column again (after the state changed).
    void redraw();
    // Chooses as a user would in the three lists; false for a choice the
    // lists do not have.
    bool choose(const std::string& matrix, int layer, int column);
    std::string matrix() const;
    int layer() const;
    int column() const;
    const MapPicture& picture() const;

    // The map's zoom, 1 for the whole area in view.
    void zoomBy(double factor);
    double zoom() const;
    // What hovering over a place shows; empty for no such place.
    std::string hoverText(const std::string& label) const;
    // The scale bar's text as drawn at the current zoom.
    std::string scaleText() const;

  private:
    struct Parts;
    std::unique_ptr<Parts> parts;
};

} // namespace ombrive
