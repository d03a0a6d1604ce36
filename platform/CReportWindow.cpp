#include "platform/CReportWindow.h"

#include "base/InternalError.h"
#include "matrix/Matrix.h"
#include "platform/CWinApp.h"
#include "platform/MessageBox.h"
#include "platform/ReportWindowImpl.h"
#include "platform/WindowImpl.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QFont>
#include <QGraphicsTextItem>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QLogValueAxis>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QPushButton>
#include <QScatterSeries>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <system_error>

namespace ombrive {

namespace {

// Reads the bytes as UTF-8 and passes the length along, so a zero byte inside the text does not
// cut it short.
QString toQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Six significant digits, with an exponent where that is shorter: 0.25 stays "0.25", 1234567
// becomes "1.23457e+06".
QString number(double value) {
    return QString::number(value, 'g', 6);
}

// Closing from the title bar is the "Chiudi" button.
class ReportWidget : public QWidget {
  public:
    explicit ReportWidget(std::function<void()> onClose) : closing(std::move(onClose)) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
        // The window stays until the callback hides it, so closing does not destroy the contents.
        event->ignore();
        closing();
    }

  private:
    std::function<void()> closing;
};

// A 0 on a logarithmic y axis (a press that changed nothing) is drawn on
// the axis' floor; its tooltip still says 0.
bool drawable(const ChartPoint& p, const ReportChart& c) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return false;
    return (!c.logX || p.x > 0.0) && (!c.logY || p.y >= 0.0);
}

// Where the zeros of a logarithmic y axis go: a decade under the smallest
// positive value.
double logFloor(const ReportChart& c) {
    double smallest = std::numeric_limits<double>::infinity();
    for (const ChartSeries& s : c.series)
        for (const ChartPoint& p : s.points)
            if (std::isfinite(p.y) && p.y > 0.0)
                smallest = std::min(smallest, p.y);
    return std::isfinite(smallest) ? smallest / 10.0 : 1e-9;
}

// Thirty colours that tell series apart, then the same again with dashes
// (lines) or another marker (points).
QColor seriesColour(std::size_t n) {
    static const unsigned palette[] = {0x1f77b4, 0xff7f0e, 0x2ca02c, 0xd62728, 0x9467bd, 0x8c564b,
                                       0xe377c2, 0x7f7f7f, 0xbcbd22, 0x17becf, 0x393b79, 0xad494a,
                                       0x637939, 0x8c6d31, 0x843c39, 0x7b4173, 0x3182bd, 0xe6550d,
                                       0x31a354, 0x756bb1, 0x636363, 0x6baed6, 0xfd8d3c, 0x74c476,
                                       0x9e9ac8, 0xe7969c, 0xcedb9c, 0xe7ba52, 0x5254a3, 0xd6616b};
    return QColor::fromRgb(palette[n % std::size(palette)]);
}
constexpr std::size_t paletteSize = 30;

// A point's tooltip stays while the pointer rests on the point: the hover's
// end hides it, not a timer.
constexpr int tipShowMs = 24 * 60 * 60 * 1000;
// A legend of more names than this goes under its chart, in columns, where
// every name is read whole at any scale factor.
constexpr qsizetype longLegend = 12;
// Points added to a chart between two turns of the event loop.
constexpr qsizetype pointsPerSlice = 2000;

// How series n is drawn: its colour, and past the palette a dash or a
// marker of its own.
struct SeriesStyle {
    QColor colour;
    Qt::PenStyle pen = Qt::SolidLine;
    QScatterSeries::MarkerShape marker = QScatterSeries::MarkerShapeCircle;
};

SeriesStyle styleOf(std::size_t n) {
    const std::size_t round = n / paletteSize;
    const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};
    const QScatterSeries::MarkerShape shapes[] = {
        QScatterSeries::MarkerShapeCircle, QScatterSeries::MarkerShapeRectangle,
        QScatterSeries::MarkerShapeTriangle, QScatterSeries::MarkerShapeStar};
    return {seriesColour(n), styles[round % std::size(styles)], shapes[round % std::size(shapes)]};
}

void styleSeries(QXYSeries& series, std::size_t n, bool scatter) {
    const SeriesStyle style = styleOf(n);
    if (scatter) {
        auto& points = static_cast<QScatterSeries&>(series);
        points.setColor(style.colour);
        points.setMarkerShape(style.marker);
        return;
    }
    QPen pen(style.colour);
    pen.setWidthF(2.0);
    pen.setStyle(style.pen);
    series.setPen(pen);
    series.setColor(style.colour);
}

// Starts inside out, with low above high, so the first value added sets both ends and an untouched
// range counts as empty. A value that is not a number changes neither end, since comparisons with
// it are false.
struct Range {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    void add(double v) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    bool empty() const { return !(low <= high); }
};

// Makes an axis that covers the range in round steps. An empty range gets 1 to 10 on a log axis
// and 0 to 1 on a linear one, so a chart without data still shows its axes. For a log axis the
// range must be positive.
QAbstractAxis* makeAxis(bool log, const QString& title, Range range) {
    if (range.empty())
        range = {log ? 1.0 : 0.0, log ? 10.0 : 1.0};
    if (log) {
        auto* axis = new QLogValueAxis;
        axis->setBase(10.0);
        axis->setLabelFormat("%g");
        // With -1 the toolkit works out the number of minor ticks from the base.
        axis->setMinorTickCount(-1);
        // Whole decades, a hair wider so that rounding keeps their labels.
        const double low = std::pow(10.0, std::floor(std::log10(range.low))) * (1.0 - 1e-9);
        // Values from 3 to 250 give an axis from 1 to 1000. If all of them are 10, both ends land
        // on 10, and the test below widens the axis to reach 100.
        double high = std::pow(10.0, std::ceil(std::log10(range.high))) * (1.0 + 1e-9);
        if (!(high > low * 1.5))
            high = low * 10.0;
        axis->setRange(low, high);
        axis->setTitleText(title);
        return axis;
    }
    auto* axis = new QValueAxis;
    axis->setLabelFormat("%g");
    // A linear axis starts at 0 unless there are negative values: 5 to 20 is shown as 0 to 20. If
    // nothing lies above the low end, as when all values are 0, the axis is made one unit long,
    // and the rounding then widens the ends to tidy numbers.
    const double low = std::min(range.low, 0.0);
    const double high = range.high > low ? range.high : low + 1.0;
    axis->setRange(low, high);
    axis->applyNiceNumbers();
    axis->setTitleText(title);
    return axis;
}

// The labels of the points drawn, in the order they were added, so a hover
// can name the point it is on.
struct DrawnSeries {
    QXYSeries* series = nullptr;
    std::vector<ChartPoint> points;
    QList<QPointF> at; // where each is drawn (a 0 on a log axis on its floor)
};

QString tipFor(const ReportChart& chart, const ChartPoint& p, const std::string& seriesName) {
    QString tip = toQt(p.label);
    // The series name is added only where there are several series to tell apart.
    if (!seriesName.empty() && chart.series.size() > 1)
        tip += QStringLiteral(" (") + toQt(seriesName) + QStringLiteral(")");
    tip += QStringLiteral("\n") + toQt(chart.xTitle) + QStringLiteral(": ") + number(p.x);
    tip += QStringLiteral("\n") + toQt(chart.yTitle) + QStringLiteral(": ") + number(p.y);
    return tip;
}

// Measures in the values of the axes, not in pixels, and keeps the earlier point when two are
// equally near. An empty list also gives 0, so the caller has to check for points first.
std::size_t nearestPoint(const DrawnSeries& drawn, const QPointF& at) {
    std::size_t best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t n = 0; n < drawn.points.size(); ++n) {
        const double d = std::hypot(drawn.points[n].x - at.x(), drawn.points[n].y - at.y());
        if (d < bestDistance) {
            bestDistance = d;
            best = n;
        }
    }
    return best;
}

// The tooltip of the point or bar under the pointer. The chart's hover
// signals say when the pointer comes onto an item and when it leaves it; in
// between the tooltip stays, while the pointer moves within the item and
// while it rests there, when the toolkit's tooltip event would have the
// chart's scene hide it (the scene knows no tooltip of its own items).
class ChartTips : public QObject {
  public:
    explicit ChartTips(QWidget* viewport) : QObject(viewport), area(viewport) {
        viewport->installEventFilter(this);
    }
    // A chart replaced under the pointer takes its tooltip with it.
    ~ChartTips() override { hide(); }
    void show(const QString& text) {
        tip = text;
        QToolTip::showText(QCursor::pos(), tip, area, {}, tipShowMs);
    }
    void hide() {
        if (tip.isEmpty())
            return;
        tip.clear();
        QToolTip::hideText();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != area || tip.isEmpty())
            return false;
        switch (event->type()) {
        case QEvent::ToolTip:
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, area, {},
                               tipShowMs);
            return true;
        case QEvent::MouseMove:
            // Anything else that hid it (a window shown, a click) does not
            // outlast the next move on the item.
            if (!QToolTip::isVisible() || QToolTip::text() != tip)
                QToolTip::showText(static_cast<QMouseEvent*>(event)->globalPosition().toPoint(),
                                   tip, area, {}, tipShowMs);
            return false;
        case QEvent::Leave:
            hide();
            return false;
        default:
            return false;
        }
    }

  private:
    QWidget* area;
    QString tip;
};

// A legend of many names under its chart, in as many columns as the width
// holds, each name with its series' colour and line or marker. It is as tall
// as its rows up to a share of the tab; beyond, it scrolls.
class ColumnLegend : public QListWidget {
  public:
    explicit ColumnLegend(QWidget* page) : QListWidget(page) {
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        setResizeMode(QListView::Adjust);
        setMovement(QListView::Static);
        setSelectionMode(QAbstractItemView::NoSelection);
        setFocusPolicy(Qt::NoFocus);
        setTextElideMode(Qt::ElideMiddle);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setIconSize(QSize(iconWidth, iconHeight));
        ensurePolished();
        QFont smaller = font();
        smaller.setPointSizeF(smaller.pointSizeF() * legendFont);
        setFont(smaller);
        page->installEventFilter(this);
    }
    void add(const QString& name, const QIcon& icon) {
        auto* item = new QListWidgetItem(icon, name, this);
        item->setToolTip(name);
        item->setFlags(Qt::ItemIsEnabled);
        const QFontMetrics metrics(font());
        widest = std::max(widest, metrics.horizontalAdvance(name));
        // Every entry as wide as the widest: the columns line up.
        const QSize cell(iconWidth + widest + textMargins,
                         std::max(metrics.height(), iconHeight) + 4);
        setGridSize(cell);
        for (int row = 0; row < count(); ++row)
            this->item(row)->setSizeHint(cell);
        fitHeight();
    }
    static constexpr int iconWidth = 24, iconHeight = 12;
    // Between the icon and the text and around both, as the view draws them.
    static constexpr int textMargins = 24;

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QListWidget::resizeEvent(event);
        fitHeight();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize)
            fitHeight();
        return QListWidget::eventFilter(watched, event);
    }

  private:
    static constexpr qreal legendFont = 0.9;
    // As tall as the rows, up to half of the tab; beyond, the list scrolls.
    void fitHeight() {
        const int cell = std::max(1, gridSize().width());
        const int columns = std::max(1, (width() - 2 * frameWidth()) / cell);
        const int rows = (count() + columns - 1) / columns;
        const int wanted = rows * gridSize().height() + 2 * frameWidth() + 4;
        const auto* page = static_cast<QWidget*>(parent());
        const int most = std::max(gridSize().height() * 2, page->height() / 2);
        const int height = std::min(wanted, most);
        if (height != this->height())
            setFixedHeight(height);
    }
    int widest = 0;
};

// The look of series n in a legend of columns: a short line with a point
// (lines), the marker (points) or a filled box (bars).
QIcon legendIcon(ChartKind kind, std::size_t n, qreal scale) {
    const SeriesStyle style = styleOf(n);
    QPixmap image(QSize(ColumnLegend::iconWidth, ColumnLegend::iconHeight) * scale);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, ColumnLegend::iconWidth, ColumnLegend::iconHeight);
    const QPointF middle = box.center();
    if (kind == ChartKind::bars) {
        painter.fillRect(box.adjusted(6, 1, -6, -1), style.colour);
        return QIcon(image);
    }
    if (kind == ChartKind::lines) {
        QPen pen(style.colour, 2.0);
        pen.setStyle(style.pen);
        painter.setPen(pen);
        painter.drawLine(QPointF(box.left() + 1, middle.y()), QPointF(box.right() - 1, middle.y()));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.colour);
    const qreal r = 4.5;
    switch (kind == ChartKind::lines ? QScatterSeries::MarkerShapeCircle : style.marker) {
    case QScatterSeries::MarkerShapeRectangle:
        painter.drawRect(QRectF(middle - QPointF(r, r), QSizeF(2 * r, 2 * r)));
        break;
    case QScatterSeries::MarkerShapeTriangle:
        painter.drawPolygon(QPolygonF({middle + QPointF(0, -r - 1), middle + QPointF(r + 1, r),
                                       middle + QPointF(-r - 1, r)}));
        break;
    case QScatterSeries::MarkerShapeStar: {
        QPolygonF star;
        for (int k = 0; k < 10; ++k) {
            const double angle = M_PI / 2 + k * M_PI / 5;
            const double reach = k % 2 == 0 ? r + 2 : (r + 2) / 2.5;
            star << middle + QPointF(reach * std::cos(angle), -reach * std::sin(angle));
        }
        painter.drawPolygon(star);
        break;
    }
    default:
        painter.drawEllipse(middle, r, r);
    }
    return QIcon(image);
}

} // namespace

struct CReportWindow::Parts {
    ReportView view;
    std::unique_ptr<QWidget> window;
    QTabWidget* tabs = nullptr;
    QScrollArea* summaryArea = nullptr;
    std::vector<QTableWidget*> tables;
    QVBoxLayout* summaryColumn = nullptr;
    std::vector<QChartView*> chartViews;
    std::vector<QWidget*> chartPages;            // each chart's tab: the chart, a long legend
    std::vector<QListWidget*> legends;           // per chart; null: the chart's own legend
    std::vector<ChartTips*> tips;                // per chart
    std::vector<std::vector<DrawnSeries>> drawn; // per chart
    std::map<int, QPushButton*> buttons;
    QLabel* working = nullptr; // beside the buttons: what is under way
    std::string workingText;   // set by the owner; painting says so otherwise
    QWidget* page = nullptr;   // after the charts, kept by setView
    QString pageName;
    // What is still to be drawn of the view, a slice per turn of the event
    // loop; a new view drops what was left of the old one.
    std::deque<std::function<void()>> pending;
    unsigned generation = 0;

    QChart* startChart(std::size_t n, ChartTips* tips);
    void addChartTab(std::size_t n);
    void addTable(std::size_t t);
    void paintLater();
    void paintSlice();
    void finish();
    void showWorking();
};

CReportWindow::CReportWindow() : parts(std::make_unique<Parts>()) {}

// Unbound while the widget still exists; the window's deletion then takes the tabs, tables and
// charts with it.
CReportWindow::~CReportWindow() {
    WindowAccess::unbind(*this);
    parts->window.reset();
}

bool CReportWindow::Create(const std::string& title, CWnd* owner) {
    if (parts->window)
        return false;
    ensureToolkit();
    QWidget* ownerWidget = owner ? WindowAccess::widget(*owner) : nullptr;
    auto window = std::make_unique<ReportWidget>([this] { dispatch(idClose); });
    window->setWindowFlags(Qt::Window);
    window->setWindowTitle(toQt(title));
    window->resize(920, 660);
    if (ownerWidget) {
        window->winId();
        ownerWidget->window()->winId();
        if (QWindow* ownerHandle = ownerWidget->window()->windowHandle())
            window->windowHandle()->setTransientParent(ownerHandle);
        window->move(ownerWidget->window()->geometry().topLeft() + QPoint(40, 40));
    }

    auto* layout = new QVBoxLayout(window.get());
    parts->tabs = new QTabWidget(window.get());
    layout->addWidget(parts->tabs, 1);
    auto* row = new QHBoxLayout;
    const std::pair<int, const char*> buttons[] = {{idRefresh, "Aggiorna"},
                                                   {idExport, "Esporta…"},
                                                   {idSaveChart, "Salva grafico…"},
                                                   {idClose, "Chiudi"}};
    for (const auto& [id, text] : buttons) {
        if (id == idClose) {
            parts->working = new QLabel(window.get());
            row->addWidget(parts->working);
            row->addStretch(1);
        }
        auto* button = new QPushButton(QString::fromUtf8(text), window.get());
        button->setAutoDefault(false);
        const int command = id;
        QObject::connect(button, &QPushButton::clicked, button,
                         [this, command] { dispatch(command); });
        row->addWidget(button);
        parts->buttons[id] = button;
    }
    layout->addLayout(row);
    QObject::connect(parts->tabs, &QTabWidget::currentChanged, parts->tabs,
                     [this](int tab) { parts->buttons[idSaveChart]->setEnabled(tab > 0); });

    parts->summaryArea = new QScrollArea;
    parts->summaryArea->setWidgetResizable(true);
    parts->summaryArea->setFrameShape(QFrame::NoFrame);
    parts->tabs->addTab(parts->summaryArea, QStringLiteral("Riepilogo"));
    parts->buttons[idSaveChart]->setEnabled(false);

    WindowAccess::bind(*this, window.get());
    parts->window = std::move(window);
    return true;
}

namespace {

// A number, or the "-" of a figure that does not exist.
bool isFigure(const std::string& text) {
    if (text == "-")
        return true;
    // Skips one sign and then asks for a digit, without looking at the rest: "-3.5%" and "12 km"
    // count as figures, "-abc", ".5" and an empty text do not. The cast is needed because isdigit
    // must not be given a negative char.
    const std::size_t digit = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    return digit < text.size() && std::isdigit(static_cast<unsigned char>(text[digit]));
}

// The header fixes the number of columns. Cells beyond it are dropped, and a row that is too short
// leaves cells without an item, which cellText reads as empty.
QTableWidget* makeTable(const ReportTable& t) {
    auto* table =
        new QTableWidget(static_cast<int>(t.rows.size()), static_cast<int>(t.header.size()));
    QStringList header;
    for (const std::string& h : t.header)
        header << toQt(h);
    table->setHorizontalHeaderLabels(header);
    for (std::size_t r = 0; r < t.rows.size(); ++r)
        for (std::size_t c = 0; c < t.rows[r].size() && c < t.header.size(); ++c) {
            auto* item = new QTableWidgetItem(toQt(t.rows[r][c]));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            // Names to the left, figures to the right, as in a spreadsheet.
            item->setTextAlignment((isFigure(t.rows[r][c]) ? Qt::AlignRight : Qt::AlignLeft) |
                                   Qt::AlignVCenter);
            table->setItem(static_cast<int>(r), static_cast<int>(c), item);
        }
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    // The table is made large enough below to show all its cells, so scroll bars would only take
    // up room.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The columns and rows get their final sizes here, before they are added up.
    table->resizeColumnsToContents();
    table->resizeRowsToContents();
    // As large as its contents: the page scrolls, not each table.
    int width = 2 * table->frameWidth();
    for (int c = 0; c < table->columnCount(); ++c)
        width += table->columnWidth(c);
    // The header has not been laid out yet, so its size hint stands in for its height.
    int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
    for (int r = 0; r < table->rowCount(); ++r)
        height += table->rowHeight(r);
    table->setFixedSize(width, height);
    return table;
}

} // namespace

namespace {

// How far the legend's names reach below its own area, in its own
// coordinates: the legend scrolls, and hides, what does not fit.
qreal legendShortfall(QLegend& legend) {
    qreal top = legend.geometry().height();
    qreal bottom = 0.0;
    QList<QGraphicsItem*> pending = legend.childItems();
    while (!pending.isEmpty()) {
        QGraphicsItem* item = pending.takeLast();
        pending += item->childItems();
        if (item->type() != QGraphicsTextItem::Type || !item->isVisible())
            continue;
        const QRectF box = item->mapRectToItem(&legend, item->boundingRect());
        top = std::min(top, box.top());
        bottom = std::max(bottom, box.bottom());
    }
    // As much room below the last name as above the first.
    return bottom + top - legend.geometry().height();
}

// A legend at the side that is taller than its chart scrolls its last
// names out of sight; the chart is kept tall enough to show them all, as far
// as the screen allows. The legend places its names only once the chart is
// laid out, so the height follows each layout.
void fitLegend(QChartView& view) {
    QChart* chart = view.chart();
    QLegend* legend = chart->legend();
    QObject::connect(chart, &QChart::plotAreaChanged, &view, [&view, legend] {
        if (!legend->isVisible() || legend->alignment() != Qt::AlignRight)
            return;
        const qreal shortfall = legendShortfall(*legend);
        if (shortfall <= 0.0)
            return;
        QWidget* top = view.window();
        const QScreen* screen = top->screen();
        // What the window has around the chart stays; the rest of the screen
        // is the most the chart can take.
        const int around = top->frameGeometry().height() - view.height();
        const int room = screen ? screen->availableGeometry().height() - around : view.height();
        const int wanted = view.height() + static_cast<int>(std::ceil(shortfall));
        if (std::min(wanted, room) > view.minimumHeight())
            view.setMinimumHeight(std::min(wanted, room));
    });
}

// The names a chart's legend shows, once each: series of one name share an
// entry, and scatter charts with a diagonal name it too.
qsizetype legendNames(const ReportChart& c) {
    std::set<std::string> names;
    for (const ChartSeries& s : c.series)
        names.insert(s.name);
    return static_cast<qsizetype>(names.size()) + (c.diagonal ? 1 : 0);
}

QChart* barChart(const ReportChart& c, ChartTips* tips) {
    auto* chart = new QChart;
    auto* bars = new QBarSeries;
    Range range;
    for (const ChartSeries& s : c.series) {
        auto* set = new QBarSet(toQt(s.name));
        set->setColor(seriesColour(static_cast<std::size_t>(bars->count())));
        for (const ChartPoint& p : s.points) {
            *set << p.y;
            range.add(p.y);
        }
        bars->append(set);
    }
    chart->addSeries(bars);
    auto* categories = new QBarCategoryAxis;
    QStringList names;
    for (const std::string& name : c.categories)
        names << toQt(name);
    categories->append(names);
    categories->setTitleText(toQt(c.xTitle));
    // Upright labels keep their whole text however many bars there are.
    categories->setLabelsAngle(-90);
    chart->addAxis(categories, Qt::AlignBottom);
    bars->attachAxis(categories);
    QAbstractAxis* y = makeAxis(false, toQt(c.yTitle), range);
    chart->addAxis(y, Qt::AlignLeft);
    bars->attachAxis(y);
    QObject::connect(
        bars, &QBarSeries::hovered, chart, [c, tips](bool on, int index, QBarSet* set) {
            if (!on || index < 0 || static_cast<std::size_t>(index) >= c.categories.size()) {
                tips->hide();
                return;
            }
            tips->show(toQt(c.categories[static_cast<std::size_t>(index)]) + QStringLiteral("\n") +
                       set->label() + QStringLiteral(": ") + number(set->at(index)));
        });
    return chart;
}

} // namespace

// The chart's frame, axes and empty series now; its points slice by slice.
QChart* CReportWindow::Parts::startChart(std::size_t n, ChartTips* chartTips) {
    const ReportChart& c = view.charts[n];
    std::vector<DrawnSeries> made;
    if (c.kind == ChartKind::bars) {
        drawn.push_back(std::move(made));
        return barChart(c, chartTips);
    }
    auto* chart = new QChart;
    Range xs, ys;
    std::map<std::string, std::size_t> styles; // by name: one style per name
    const double floor = c.logY ? logFloor(c) : 0.0;
    for (const ChartSeries& s : c.series) {
        QXYSeries* series = nullptr;
        if (c.kind == ChartKind::scatter) {
            auto* scatter = new QScatterSeries;
            scatter->setMarkerSize(7.0);
            scatter->setBorderColor(Qt::transparent);
            series = scatter;
        } else {
            auto* line = new QLineSeries;
            line->setPointsVisible(true);
            series = line;
        }
        series->setName(toQt(s.name));
        DrawnSeries d{series, {}, {}};
        for (const ChartPoint& p : s.points)
            if (drawable(p, c)) {
                const double y = c.logY && p.y == 0.0 ? floor : p.y;
                d.at.push_back(QPointF(p.x, y));
                d.points.push_back(p);
                xs.add(p.x);
                ys.add(y);
            }
        chart->addSeries(series);
        const auto known = styles.find(s.name);
        const std::size_t style = known == styles.end() ? styles.size() : known->second;
        styleSeries(*series, style, c.kind == ChartKind::scatter);
        if (known == styles.end()) {
            styles[s.name] = style;
        } else {
            for (QLegendMarker* marker : chart->legend()->markers(series))
                marker->setVisible(false);
        }
        made.push_back(std::move(d));
    }
    if (c.diagonal) {
        // Both axes over the same range, so the line y = x is the diagonal.
        xs.add(ys.low);
        xs.add(ys.high);
        ys = xs;
        if (!xs.empty()) {
            auto* diagonal = new QLineSeries;
            diagonal->setName(QStringLiteral("osservato = modellato"));
            QPen pen(QColor(120, 120, 120));
            pen.setStyle(Qt::DashLine);
            pen.setWidthF(1.0);
            diagonal->setPen(pen);
            diagonal->append(xs.low, xs.low);
            diagonal->append(xs.high, xs.high);
            chart->addSeries(diagonal);
        }
    }
    // The axes span every point from the start, so they stay put while the
    // points come.
    QAbstractAxis* x = makeAxis(c.logX, toQt(c.xTitle), xs);
    QAbstractAxis* y = makeAxis(c.logY, toQt(c.yTitle), ys);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QAbstractSeries* s : chart->series()) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    for (std::size_t k = 0; k < made.size(); ++k) {
        QObject::connect(made[k].series, &QXYSeries::hovered, chart,
                         [this, n, k, chartTips](const QPointF& at, bool on) {
                             if (!on) {
                                 chartTips->hide();
                                 return;
                             }
                             const ReportChart& shownChart = view.charts[n];
                             const DrawnSeries& d = drawn[n][k];
                             if (d.points.empty())
                                 return;
                             chartTips->show(tipFor(shownChart, d.points[nearestPoint(d, at)],
                                                    shownChart.series[k].name));
                         });
        for (qsizetype from = 0; from < made[k].at.size(); from += pointsPerSlice)
            pending.push_back([this, n, k, from] {
                // One replace redraws the series once; appending would
                // redraw it for every point.
                const DrawnSeries& d = drawn[n][k];
                d.series->replace(d.at.first(std::min(d.at.size(), from + pointsPerSlice)));
            });
    }
    drawn.push_back(std::move(made));
    return chart;
}

void CReportWindow::Parts::addChartTab(std::size_t n) {
    const ReportChart& c = view.charts[n];
    auto* tab = new QWidget;
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* viewWidget = new QChartView;
    viewWidget->setRenderHint(QPainter::Antialiasing);
    auto* viewTips = new ChartTips(viewWidget->viewport());
    QChart* chart = startChart(n, viewTips);
    chart->setTitle(toQt(c.title));
    QFont titleFont = chart->titleFont();
    titleFont.setBold(true);
    chart->setTitleFont(titleFont);
    chart->setAnimationOptions(QChart::NoAnimation);
    // A view made without a chart makes one of its own, which setChart
    // hands back to us rather than deleting.
    std::unique_ptr<QChart> placeholder(viewWidget->chart());
    viewWidget->setChart(chart);
    column->addWidget(viewWidget, 1);

    QLegend* legend = chart->legend();
    legend->setVisible(c.series.size() > 1 || c.diagonal || c.kind == ChartKind::bars);
    // A few series: their names under the chart; more, one name per line at
    // the side; many, in columns under the chart (at any scale factor a side
    // legend of them is taller than the chart).
    legend->setAlignment(c.series.size() > 3 ? Qt::AlignRight : Qt::AlignBottom);
    ColumnLegend* columns = nullptr;
    if (legend->isVisible() && legendNames(c) > longLegend) {
        legend->setVisible(false);
        columns = new ColumnLegend(tab);
        const qreal scale = window->devicePixelRatioF();
        std::set<std::string> named;
        std::size_t style = 0;
        for (const ChartSeries& s : c.series)
            if (named.insert(s.name).second)
                columns->add(toQt(s.name), legendIcon(c.kind, style++, scale));
        if (c.diagonal) {
            QPixmap image(QSize(ColumnLegend::iconWidth, ColumnLegend::iconHeight) * scale);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            QPen pen(QColor(120, 120, 120));
            pen.setStyle(Qt::DashLine);
            painter.setPen(pen);
            painter.drawLine(QPointF(1, ColumnLegend::iconHeight / 2.0),
                             QPointF(ColumnLegend::iconWidth - 1, ColumnLegend::iconHeight / 2.0));
            painter.end();
            columns->add(QStringLiteral("osservato = modellato"), QIcon(image));
        }
        column->addWidget(columns);
    }
    fitLegend(*viewWidget);
    tabs->addTab(tab, toQt(c.tab));
    chartViews.push_back(viewWidget);
    chartPages.push_back(tab);
    legends.push_back(columns);
    tips.push_back(viewTips);
}

void CReportWindow::setView(const ReportView& view) {
    if (!parts->window)
        return;
    parts->view = view;
    ++parts->generation;
    parts->pending.clear();
    const int shown = parts->tabs->currentIndex();

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    if (!view.notice.empty()) {
        auto* notice = new QLabel(toQt(view.notice));
        notice->setWordWrap(true);
        notice->setStyleSheet(QStringLiteral("QLabel { color: #8a4b00; background: #fff4dc; "
                                             "border: 1px solid #e8c27a; padding: 6px; }"));
        column->addWidget(notice);
    }
    column->addStretch(1);
    parts->summaryColumn = column;
    parts->summaryArea->setWidget(page);
    parts->tables.clear();
    for (std::size_t t = 0; t < view.tables.size(); ++t)
        parts->pending.push_back([p = parts.get(), t] { p->addTable(t); });

    while (parts->tabs->count() > 1) {
        QWidget* old = parts->tabs->widget(1);
        parts->tabs->removeTab(1);
        if (old != parts->page)
            delete old;
    }
    parts->chartViews.clear();
    parts->chartPages.clear();
    parts->legends.clear();
    parts->tips.clear();
    parts->drawn.clear();
    for (std::size_t n = 0; n < view.charts.size(); ++n)
        parts->addChartTab(n);
    if (parts->page)
        parts->tabs->addTab(parts->page, parts->pageName);
    parts->tabs->setCurrentIndex(std::clamp(shown, 0, parts->tabs->count() - 1));
    parts->paintLater();
}

void CReportWindow::Parts::addTable(std::size_t t) {
    const ReportTable& table = view.tables[t];
    auto* title = new QLabel(toQt(table.title));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    QVBoxLayout* column = summaryColumn;
    const int end = column->count() - 1; // before the stretch
    column->insertSpacing(end, 6);
    column->insertWidget(end + 1, title);
    QTableWidget* shown = makeTable(table);
    column->insertWidget(end + 2, shown, 0, Qt::AlignLeft);
    tables.push_back(shown);
}

// One slice now, the next at the next turn of the event loop, so that the
// window answers input and repaints in between; a new view stops the old
// one's slices.
void CReportWindow::Parts::paintLater() {
    showWorking();
    if (pending.empty())
        return;
    QTimer::singleShot(0, window.get(), [this, now = generation] {
        if (now != generation || pending.empty())
            return;
        paintSlice();
        paintLater();
    });
}

void CReportWindow::Parts::paintSlice() {
    std::function<void()> slice = std::move(pending.front());
    pending.pop_front();
    slice();
}

bool CReportWindow::painting() const {
    return !parts->pending.empty();
}

void CReportWindow::finishPainting() {
    parts->finish();
}

void CReportWindow::Parts::finish() {
    while (!pending.empty())
        paintSlice();
    showWorking();
}

void CReportWindow::setWorkingText(const std::string& text) {
    parts->workingText = text;
    parts->showWorking();
}

void CReportWindow::Parts::showWorking() {
    if (!working)
        return;
    const std::string text = !workingText.empty() ? workingText
                             : !pending.empty()   ? std::string("Disegno in corso…")
                                                  : std::string();
    working->setText(toQt(text));
}

// Refers to the copy kept here, so its contents change with the next setView.
const ReportView& CReportWindow::view() const {
    return parts->view;
}

int CReportWindow::currentChart() const {
    const int chart = currentTab() - 1;
    return chart >= 0 && chart < static_cast<int>(parts->view.charts.size()) ? chart : -1;
}

int CReportWindow::pageTab() const {
    return parts->tabs && parts->page ? parts->tabs->indexOf(parts->page) : -1;
}

void ReportWindowAccess::addPage(CReportWindow& w, QWidget* page, const QString& name) {
    if (!w.parts->tabs)
        return;
    w.parts->page = page;
    w.parts->pageName = name;
    w.parts->tabs->addTab(page, name);
}

int CReportWindow::currentTab() const {
    return parts->tabs ? parts->tabs->currentIndex() : 0;
}

// A number without a tab is ignored. The chart with index n is on tab n + 1.
void CReportWindow::setCurrentTab(int tab) {
    if (parts->tabs && tab >= 0 && tab < parts->tabs->count())
        parts->tabs->setCurrentIndex(tab);
}

namespace {

// Compares without regard to case, so "a.SVG" counts too. For any other ending, or none, saveChart
// writes a PNG.
bool endsWithSvg(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return ext == ".svg";
}

// A chart on a tab never shown has no size of its own yet: it takes the
// size the shown tab has.
void layOut(QWidget& page, QChartView& view, const QSize& size) {
    if (page.isVisible())
        return;
    page.resize(size);
    if (page.layout())
        page.layout()->activate();
    const QSize shown = view.size();
    view.scene()->setSceneRect(QRectF(QPointF(0, 0), shown));
    view.chart()->resize(shown);
}

} // namespace

bool CReportWindow::saveChart(int chart, const std::string& path, double scale) const {
    if (chart < 0 || static_cast<std::size_t>(chart) >= parts->chartViews.size())
        return false;
    parts->finish();
    QChartView& chartView = *parts->chartViews[static_cast<std::size_t>(chart)];
    // The chart with its legend of columns, when it has one.
    QWidget& view = *parts->chartPages[static_cast<std::size_t>(chart)];
    layOut(view, chartView, parts->tabs->currentWidget()->size());
    // Written beside the target and renamed over it, so a failed write
    // leaves any earlier file as it was.
    const std::string temporary = path + ".part";
    bool written = false;
    if (endsWithSvg(path)) {
        QSvgGenerator svg;
        svg.setFileName(QString::fromStdString(temporary));
        svg.setSize(view.size());
        svg.setViewBox(QRect(QPoint(0, 0), view.size()));
        svg.setTitle(toQt(parts->view.charts[static_cast<std::size_t>(chart)].title));
        QPainter painter;
        written = painter.begin(&svg);
        if (written) {
            view.render(&painter);
            written = painter.end();
        }
    } else {
        QPixmap image(view.size() * scale);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            view.render(&painter);
        }
        written = image.save(QString::fromStdString(temporary), "PNG");
    }
    std::error_code error;
    if (written && std::filesystem::file_size(temporary, error) > 0 && !error) {
        std::filesystem::rename(temporary, path, error);
        if (!error)
            return true;
    }
    std::filesystem::remove(temporary, error);
    return false;
}

std::string CReportWindow::cellText(int table, int row, int col) const {
    parts->finish();
    if (table < 0 || static_cast<std::size_t>(table) >= parts->tables.size())
        return {};
    const QTableWidgetItem* item = parts->tables[static_cast<std::size_t>(table)]->item(row, col);
    return item ? item->text().toStdString() : std::string();
}

int CReportWindow::tableRows(int table) const {
    parts->finish();
    if (table < 0 || static_cast<std::size_t>(table) >= parts->tables.size())
        return 0;
    return parts->tables[static_cast<std::size_t>(table)]->rowCount();
}

void CReportWindow::showAndRaise() {
    QWidget* w = parts->window.get();
    if (!w)
        return;
    // Shown first, because raising and activating have an effect only on a visible window. On the
    // offscreen platform the raise is left out.
    w->show();
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        w->raise();
    w->activateWindow();
}

void CReportWindow::runLater(int delayMs, std::function<void()> step) {
    if (QWidget* w = parts->window.get())
        QTimer::singleShot(delayMs, w, std::move(step));
}

// As in a dialog, a command that runs out of memory ends with the message
// and the program goes on; nothing crosses the toolkit's event dispatch.
void CReportWindow::dispatch(int id) {
    try {
        OnCommand(id);
    } catch (const std::bad_alloc&) {
        MessageBox(this, outOfMemoryMessage(), "Errore", MB_OK | MB_ICONSTOP);
    }
}

// Handles only the close command and ignores other ids. Hiding keeps the contents and the current
// tab, so showAndRaise brings the window back as it was.
void CReportWindow::OnCommand(int id) {
    if (id == idClose && parts->window)
        parts->window->hide();
}

QWidget* ReportWindowAccess::window(const CReportWindow& w) {
    return w.parts->window.get();
}

QChartView* ReportWindowAccess::chartView(const CReportWindow& w, int chart) {
    if (chart < 0 || static_cast<std::size_t>(chart) >= w.parts->chartViews.size())
        return nullptr;
    return w.parts->chartViews[static_cast<std::size_t>(chart)];
}

QListWidget* ReportWindowAccess::legend(const CReportWindow& w, int chart) {
    if (chart < 0 || static_cast<std::size_t>(chart) >= w.parts->legends.size())
        return nullptr;
    return w.parts->legends[static_cast<std::size_t>(chart)];
}

QPushButton* ReportWindowAccess::button(const CReportWindow& w, int id) {
    // Looked up with find, since the index operator would add an empty entry for an unknown id.
    const auto found = w.parts->buttons.find(id);
    return found == w.parts->buttons.end() ? nullptr : found->second;
}

} // namespace ombrive
