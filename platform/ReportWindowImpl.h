#pragma once

// Inside the toolkit layer only: the widgets of a CReportWindow, for the
// test driver. Nothing outside platform/ includes this header.

#include "platform/CReportWindow.h"

#include <QWidget>

class QChartView;
class QListWidget;
class QPushButton;

namespace ombrive {

struct ReportWindowAccess {
    static QWidget* window(const CReportWindow& w);
    static QChartView* chartView(const CReportWindow& w, int chart);
    static QPushButton* button(const CReportWindow& w, int id);
    // The legend in columns under a chart of many series; null when the
    // chart has its own legend.
    static QListWidget* legend(const CReportWindow& w, int chart);
    // Adds a page after the charts, where it stays when the view changes.
    static void addPage(CReportWindow& w, QWidget* page, const QString& name);
};

} // namespace ombrive
