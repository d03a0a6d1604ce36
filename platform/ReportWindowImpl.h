#pragma once

// Inside the toolkit layer only: the widgets of a CReportWindow, for the
// test driver. Nothing outside platform/ includes this header.

#include "platform/CReportWindow.h"

#include <QWidget>

class QChartView;
class QPushButton;

namespace ombrive {

struct ReportWindowAccess {
    static QWidget* window(const CReportWindow& w);
    static QChartView* chartView(const CReportWindow& w, int chart);
    static QPushButton* button(const CReportWindow& w, int id);
    // Adds a page after the charts, where it stays when the view changes.
    static void addPage(CReportWindow& w, QWidget* page, const QString& name);
};

} // namespace ombrive
