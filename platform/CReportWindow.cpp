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
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScatterSeries>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <new>
#include <system_error>

namespace ombrive {

namespace {

QString toQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString number(double value) {
    return QString::number(value, 'g', 6);
}

// Closing from the title bar is the "Chiudi" button.
class ReportWidget : public QWidget {
  public:
    explicit ReportWidget(std::function<void()> onClose) : closing(std::move(onClose)) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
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

void styleSeries(QXYSeries& series, std::size_t n, bool scatter) {
    const QColor colour = seriesColour(n);
    const std::size_t round = n / paletteSize;
    if (scatter) {
        auto& points = static_cast<QScatterSeries&>(series);
        points.setColor(colour);
        const QScatterSeries::MarkerShape shapes[] = {
            QScatterSeries::MarkerShapeCircle, QScatterSeries::MarkerShapeRectangle,
            QScatterSeries::MarkerShapeTriangle, QScatterSeries::MarkerShapeStar};
        points.setMarkerShape(shapes[round % std::size(shapes)]);
        return;
    }
    QPen pen(colour);
    pen.setWidthF(2.0);
    const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};
    pen.setStyle(styles[round % std::size(styles)]);
    series.setPen(pen);
    series.setColor(colour);
}

struct Range {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    void add(double v) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    bool empty() const { return !(low <= high); }
};

QAbstractAxis* makeAxis(bool log, const QString& title, Range range) {
    if (range.empty())
        range = {log ? 1.0 : 0.0, log ? 10.0 : 1.0};
    if (log) {
        auto* axis = new QLogValueAxis;
        axis->setBase(10.0);
        axis->setLabelFormat("%g");
        axis->setMinorTickCount(-1);
        // Whole decades, a hair wider so that rounding keeps their labels.
        const double low = std::pow(10.0, std::floor(std::log10(range.low))) * (1.0 - 1e-9);
        double high = std::pow(10.0, std::ceil(std::log10(range.high))) * (1.0 + 1e-9);
        if (!(high > low * 1.5))
            high = low * 10.0;
        axis->setRange(low, high);
        axis->setTitleText(title);
        return axis;
    }
    auto* axis = new QValueAxis;
    axis->setLabelFormat("%g");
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
};

QString tipFor(const ReportChart& chart, const ChartPoint& p, const std::string& seriesName) {
    QString tip = toQt(p.label);
    if (!seriesName.empty() && chart.series.size() > 1)
        tip += QStringLiteral(" (") + toQt(seriesName) + QStringLiteral(")");
    tip += QStringLiteral("\n") + toQt(chart.xTitle) + QStringLiteral(": ") + number(p.x);
    tip += QStringLiteral("\n") + toQt(chart.yTitle) + QStringLiteral(": ") + number(p.y);
    return tip;
}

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

} // namespace

struct CReportWindow::Parts {
    ReportView view;
    std::unique_ptr<QWidget> window;
    QTabWidget* tabs = nullptr;
    QScrollArea* summaryArea = nullptr;
    std::vector<QTableWidget*> tables;
    std::vector<QChartView*> chartViews;
    std::vector<std::vector<DrawnSeries>> drawn; // per chart
    std::map<int, QPushButton*> buttons;
    QWidget* page = nullptr; // after the charts, kept by setView
    QString pageName;
};

CReportWindow::CReportWindow() : parts(std::make_unique<Parts>()) {}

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
        if (id == idClose)
            row->addStretch(1);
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
    const std::size_t digit = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    return digit < text.size() && std::isdigit(static_cast<unsigned char>(text[digit]));
}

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
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->resizeColumnsToContents();
    table->resizeRowsToContents();
    // As large as its contents: the page scrolls, not each table.
    int width = 2 * table->frameWidth();
    for (int c = 0; c < table->columnCount(); ++c)
        width += table->columnWidth(c);
    int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
    for (int r = 0; r < table->rowCount(); ++r)
        height += table->rowHeight(r);
    table->setFixedSize(width, height);
    return table;
}

} // namespace

void CReportWindow::setView(const ReportView& view) {
    if (!parts->window)
        return;
    parts->view = view;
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
    parts->tables.clear();
    for (const ReportTable& t : view.tables) {
        auto* title = new QLabel(toQt(t.title));
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        column->addSpacing(6);
        column->addWidget(title);
        QTableWidget* table = makeTable(t);
        column->addWidget(table, 0, Qt::AlignLeft);
        parts->tables.push_back(table);
    }
    column->addStretch(1);
    parts->summaryArea->setWidget(page);

    while (parts->tabs->count() > 1) {
        QWidget* old = parts->tabs->widget(1);
        parts->tabs->removeTab(1);
        if (old != parts->page)
            delete old;
    }
    parts->chartViews.clear();
    parts->drawn.clear();
    for (std::size_t n = 0; n < view.charts.size(); ++n) {
        const ReportChart& c = view.charts[n];
        auto* chart = new QChart;
        chart->setTitle(toQt(c.title));
        QFont titleFont = chart->titleFont();
        titleFont.setBold(true);
        chart->setTitleFont(titleFont);
        chart->setAnimationOptions(QChart::NoAnimation);
        std::vector<DrawnSeries> drawn;
        if (c.kind == ChartKind::bars) {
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
                bars, &QBarSeries::hovered, chart, [c](bool on, int index, QBarSet* set) {
                    if (!on || index < 0 ||
                        static_cast<std::size_t>(index) >= c.categories.size()) {
                        QToolTip::hideText();
                        return;
                    }
                    QToolTip::showText(QCursor::pos(),
                                       toQt(c.categories[static_cast<std::size_t>(index)]) +
                                           QStringLiteral("\n") + set->label() +
                                           QStringLiteral(": ") + number(set->at(index)),
                                       nullptr, {}, tipShowMs);
                });
        } else {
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
                DrawnSeries d{series, {}};
                for (const ChartPoint& p : s.points)
                    if (drawable(p, c)) {
                        const double y = c.logY && p.y == 0.0 ? floor : p.y;
                        series->append(p.x, y);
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
                drawn.push_back(std::move(d));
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
            QAbstractAxis* x = makeAxis(c.logX, toQt(c.xTitle), xs);
            QAbstractAxis* y = makeAxis(c.logY, toQt(c.yTitle), ys);
            chart->addAxis(x, Qt::AlignBottom);
            chart->addAxis(y, Qt::AlignLeft);
            for (QAbstractSeries* s : chart->series()) {
                s->attachAxis(x);
                s->attachAxis(y);
            }
            for (std::size_t k = 0; k < drawn.size(); ++k) {
                QXYSeries* series = drawn[k].series;
                const std::size_t chartIndex = n;
                QObject::connect(series, &QXYSeries::hovered, chart,
                                 [this, chartIndex, k](const QPointF& at, bool on) {
                                     if (!on) {
                                         QToolTip::hideText();
                                         return;
                                     }
                                     const ReportChart& shownChart = parts->view.charts[chartIndex];
                                     const DrawnSeries& d = parts->drawn[chartIndex][k];
                                     if (d.points.empty())
                                         return;
                                     QToolTip::showText(QCursor::pos(),
                                                        tipFor(shownChart,
                                                               d.points[nearestPoint(d, at)],
                                                               shownChart.series[k].name),
                                                        nullptr, {}, tipShowMs);
                                 });
            }
        }
        chart->legend()->setVisible(c.series.size() > 1 || c.diagonal || c.kind == ChartKind::bars);
        // Many series: one name per line at the side, where every name fits.
        chart->legend()->setAlignment(c.series.size() > 3 ? Qt::AlignRight : Qt::AlignBottom);
        auto* viewWidget = new QChartView(chart);
        viewWidget->setRenderHint(QPainter::Antialiasing);
        parts->tabs->addTab(viewWidget, toQt(c.tab));
        parts->chartViews.push_back(viewWidget);
        parts->drawn.push_back(std::move(drawn));
    }
    if (parts->page)
        parts->tabs->addTab(parts->page, parts->pageName);
    parts->tabs->setCurrentIndex(std::clamp(shown, 0, parts->tabs->count() - 1));
}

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

void CReportWindow::setCurrentTab(int tab) {
    if (parts->tabs && tab >= 0 && tab < parts->tabs->count())
        parts->tabs->setCurrentIndex(tab);
}

namespace {

bool endsWithSvg(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return ext == ".svg";
}

// A chart on a tab never shown has no size of its own yet: it takes the
// size the shown tab has.
void layOut(QChartView& view, const QSize& size) {
    if (view.isVisible())
        return;
    view.resize(size);
    view.scene()->setSceneRect(QRectF(QPointF(0, 0), size));
    view.chart()->resize(size);
}

} // namespace

bool CReportWindow::saveChart(int chart, const std::string& path, double scale) const {
    if (chart < 0 || static_cast<std::size_t>(chart) >= parts->chartViews.size())
        return false;
    QChartView& view = *parts->chartViews[static_cast<std::size_t>(chart)];
    layOut(view, parts->tabs->currentWidget()->size());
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
    if (table < 0 || static_cast<std::size_t>(table) >= parts->tables.size())
        return {};
    const QTableWidgetItem* item = parts->tables[static_cast<std::size_t>(table)]->item(row, col);
    return item ? item->text().toStdString() : std::string();
}

int CReportWindow::tableRows(int table) const {
    if (table < 0 || static_cast<std::size_t>(table) >= parts->tables.size())
        return 0;
    return parts->tables[static_cast<std::size_t>(table)]->rowCount();
}

void CReportWindow::showAndRaise() {
    QWidget* w = parts->window.get();
    if (!w)
        return;
    w->show();
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        w->raise();
    w->activateWindow();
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

QPushButton* ReportWindowAccess::button(const CReportWindow& w, int id) {
    const auto found = w.parts->buttons.find(id);
    return found == w.parts->buttons.end() ? nullptr : found->second;
}

} // namespace ombrive
