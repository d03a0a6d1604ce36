/*
 * Draws a thematic map on a report window page, with pickers for matrix, layer and column beside a
 * title and a legend. A change in a picker, or a call to choose or redraw, ends in Parts::redraw,
 * which asks the caller's draw function for a MapPicture, rebuilds the scene from its places and
 * fits the view again. The view keeps its own zoom and paints the scale bar from its current
 * transform. The pickers hold the selection; the filling flag keeps them from triggering redraws
 * while code is changing them.
 */
#include "platform/CMapPanel.h"

#include "platform/ReportWindowImpl.h"

#include <QComboBox>
#include <QGraphicsPathItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace ombrive {

namespace {

QString toQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// A round length (1, 2 or 5 times a power of ten) of at most span.
double roundLength(double span) {
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // spans, before the logarithm.
    if (!(span > 0) || !std::isfinite(span))
        return 0;
    // For a span of 73 the power is 10: 5 * 10 = 50 fits, so the result is 50. For 120 the power
    // is 100, where 500 and 200 are too long and 100 remains.
    const double power = std::pow(10.0, std::floor(std::log10(span)));
    for (double step : {5.0, 2.0, 1.0})
        if (step * power <= span)
            return step * power;
    // Reached only if rounding in log10 or pow leaves the power just above span.
    return power;
}

// Four significant digits without trailing zeros: 2500 gives "2.5 km", 200 gives "200 m".
std::string distanceText(double metres) {
    if (metres >= 1000)
        return QString::number(metres / 1000, 'g', 4).toStdString() + " km";
    return QString::number(metres, 'g', 4).toStdString() + " m";
}

// The map: north up (the plane's y grows upwards, the scene's downwards),
// the wheel zooms under the pointer, a drag pans, and a scale bar in the
// corner follows the zoom.
class MapView : public QGraphicsView {
  public:
    explicit MapView(QGraphicsScene* scene) : QGraphicsView(scene) {
        setRenderHint(QPainter::Antialiasing);
        setDragMode(QGraphicsView::ScrollHandDrag);
        setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
        setMouseTracking(true);
    }

    double metresPerUnit = 1.0;
    double fitted = 1.0; // the scale at which the whole area is in view

    void fitWhole() {
        resetTransform();
        // The bounds are taken from the present items because the scene's own automatic rectangle
        // grows but never shrinks, and would still cover a larger picture shown earlier.
        fitInView(scene()->itemsBoundingRect(), Qt::KeepAspectRatio);
        fitted = transform().m11();
    }
    void zoomBy(double factor) { scale(factor, factor); }
    // Relative to the last fitWhole, so 1.0 means the whole area is in view, whatever its extent.
    double zoom() const { return fitted > 0 ? transform().m11() / fitted : 1.0; }

    std::string scaleText() const {
        const double pixelsPerUnit = transform().m11();
        if (!(pixelsPerUnit > 0))
            return {};
        // The bar may take up to 120 pixels. At 0.05 pixels per unit that is 2400 units, rounded
        // down to 2000; with one metre per unit the text is "2 km". Rounding happens in map units,
        // before the conversion to metres. Without a positive metresPerUnit the bare number is
        // shown.
        const double length = roundLength(120.0 / pixelsPerUnit);
        return metresPerUnit > 0 ? distanceText(length * metresPerUnit)
                                 : QString::number(length).toStdString();
    }

  protected:
    void wheelEvent(QWheelEvent* event) override {
        // A usual wheel notch is 120, so one notch scales by 1.15 and one back undoes it; finer
        // devices get a proportional power. The base class is not called, since it would scroll
        // the view as well.
        zoomBy(std::pow(1.15, event->angleDelta().y() / 120.0));
        event->accept();
    }

    void drawForeground(QPainter* painter, const QRectF&) override {
        const double pixelsPerUnit = transform().m11();
        if (!(pixelsPerUnit > 0))
            return;
        const double length = roundLength(120.0 / pixelsPerUnit);
        const double pixels = length * pixelsPerUnit;
        painter->save();
        // The painter arrives in scene coordinates; without the reset the bar would move and scale
        // with the map. From here on units are viewport pixels, and the length must match the one
        // in scaleText.
        painter->resetTransform();
        const QPointF at(12, viewport()->height() - 16);
        painter->setPen(QPen(Qt::black, 1));
        painter->fillRect(QRectF(at, QSizeF(pixels / 2, 4)), Qt::black);
        painter->fillRect(QRectF(at + QPointF(pixels / 2, 0), QSizeF(pixels / 2, 4)), Qt::white);
        painter->drawRect(QRectF(at, QSizeF(pixels, 4)));
        painter->drawText(at + QPointF(pixels + 6, 6), toQt(scaleText()));
        painter->restore();
    }
};

} // namespace

// The widget pointers do not own anything; the widgets belong to the Qt parent tree under page. An
// index in matrices is also the index in choices, so both must keep the same order.
struct CMapPanel::Parts {
    std::vector<MapChoice> choices;
    Draw draw;
    MapPicture picture;
    QWidget* page = nullptr;
    QComboBox* matrices = nullptr;
    QComboBox* layers = nullptr;
    QComboBox* columns = nullptr;
    QLabel* title = nullptr;
    QLabel* legend = nullptr;
    QGraphicsScene* scene = nullptr;
    MapView* view = nullptr;
    bool filling = false;

    const MapChoice* chosen() const {
        const int n = matrices->currentIndex();
        return n >= 0 && n < static_cast<int>(choices.size())
                   ? &choices[static_cast<std::size_t>(n)]
                   : nullptr;
    }

    // Clearing a box and adding its first item both change the current index, so filling stays set
    // throughout to avoid redraws from half-filled lists. Afterwards the first layer and the total
    // are selected.
    void fillAxes() {
        filling = true;
        layers->clear();
        columns->clear();
        if (const MapChoice* c = chosen()) {
            for (const std::string& l : c->layers)
                layers->addItem(toQt(l));
            columns->addItem(QStringLiteral("Totale"));
            for (const std::string& col : c->columns)
                columns->addItem(toQt(col));
        }
        layers->setEnabled(layers->count() > 1);
        filling = false;
    }

    void redraw() {
        const MapChoice* c = chosen();
        if (c == nullptr || !draw)
            return;
        // Entry 0 of columns is the total, hence the shift: the total is passed as -1 and the
        // first real column as 0. A matrix without layers has index -1 and is drawn as layer 0.
        picture = draw(c->matrix, std::max(layers->currentIndex(), 0), columns->currentIndex() - 1);
        scene->clear();
        for (const MapPlace& p : picture.places)
            addPlace(p);
        title->setText(QStringLiteral("<b>") + toQt(picture.title).toHtmlEscaped() +
                       QStringLiteral("</b>"));
        QString text;
        // The label reads its text as HTML, so ranges such as "< 5" must be escaped. Passing both
        // strings to one arg call also keeps a percent sign in a range from being taken as a
        // placeholder.
        for (const auto& [colour, range] : picture.legend)
            text += QStringLiteral(
                        "<span style=\"background:%1\">&nbsp;&nbsp;&nbsp;&nbsp;</span> %2<br>")
                        .arg(toQt(colour), toQt(range).toHtmlEscaped());
        text += QStringLiteral("<span style=\"background:#dddddd\">&nbsp;&nbsp;&nbsp;&nbsp;</span> "
                               "nessun valore");
        legend->setText(text);
        view->metresPerUnit = picture.metresPerUnit;
        view->fitWhole();
    }

    void addPlace(const MapPlace& p) {
        const QColor fill(p.fill.empty() ? QStringLiteral("#dddddd") : toQt(p.fill));
        const QString tip = toQt(p.label) + QStringLiteral(": ") + toQt(p.value);
        // A single ring with a single vertex is a point, which has no area to fill.
        const bool point = p.rings.size() == 1 && p.rings.front().size() == 1;
        if (p.unit || point) {
            if (p.rings.empty() || p.rings.front().empty())
                return;
            const auto [x, y] = p.rings.front().front();
            // A symbol of a fixed size on screen, whatever the zoom.
            auto* item = scene->addRect(QRectF(-5, -5, 10, 10), QPen(Qt::black), QBrush(fill));
            // The rectangle is centred on the item's own origin, so it stays centred on the place
            // when the view's scaling is ignored. Y is negated because the scene's axis points
            // down.
            item->setPos(x, -y);
            item->setFlag(QGraphicsItem::ItemIgnoresTransformations);
            item->setToolTip(tip);
            // Units lie above points, and points above areas, which keep the default 0.
            item->setZValue(p.unit ? 2 : 1);
            return;
        }
        QPainterPath path;
        // With this rule a ring inside another one cuts a hole, whichever way either is wound.
        path.setFillRule(Qt::OddEvenFill);
        for (const auto& ring : p.rings) {
            if (ring.size() < 3)
                continue;
            path.moveTo(ring.front().first, -ring.front().second);
            for (std::size_t n = 1; n < ring.size(); ++n)
                path.lineTo(ring[n].first, -ring[n].second);
            path.closeSubpath();
        }
        QPen outline(QColor(0x55, 0x55, 0x55));
        // Keeps the outline one pixel wide at every zoom instead of scaling it with the map.
        outline.setCosmetic(true);
        auto* item = scene->addPath(path, outline, QBrush(fill));
        item->setToolTip(tip);
    }
};

CMapPanel::CMapPanel(CReportWindow& window, std::vector<MapChoice> choices, Draw draw)
    : parts(std::make_unique<Parts>()) {
    Parts& p = *parts;
    p.choices = std::move(choices);
    p.draw = std::move(draw);
    p.page = new QWidget;
    auto* column = new QVBoxLayout(p.page);
    auto* row = new QHBoxLayout;
    p.matrices = new QComboBox;
    p.layers = new QComboBox;
    p.columns = new QComboBox;
    for (const MapChoice& c : p.choices)
        p.matrices->addItem(toQt(c.matrix));
    row->addWidget(new QLabel(QStringLiteral("Matrice")));
    row->addWidget(p.matrices);
    row->addWidget(new QLabel(QStringLiteral("Strato")));
    row->addWidget(p.layers, 1);
    row->addWidget(new QLabel(QStringLiteral("Colonna")));
    row->addWidget(p.columns, 1);
    auto* zoomIn = new QPushButton(QStringLiteral("+"));
    auto* zoomOut = new QPushButton(QString::fromUtf8("−"));
    auto* whole = new QPushButton(QStringLiteral("Intera"));
    for (QPushButton* b : {zoomIn, zoomOut, whole}) {
        // Otherwise Enter in a dialog could press one of these buttons.
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    column->addLayout(row);
    p.title = new QLabel;
    column->addWidget(p.title);
    auto* body = new QHBoxLayout;
    p.scene = new QGraphicsScene(p.page);
    p.view = new MapView(p.scene);
    body->addWidget(p.view, 1);
    p.legend = new QLabel;
    p.legend->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    body->addWidget(p.legend);
    column->addLayout(body, 1);

    // Connected only after the matrices are added, so filling that box triggers nothing and the
    // first drawing is made explicitly at the end. The page as context ends the connections with
    // it; the handlers use this, so the panel must outlive any signal from the page.
    QObject::connect(p.matrices, &QComboBox::currentIndexChanged, p.page, [this] {
        parts->fillAxes();
        parts->redraw();
    });
    for (QComboBox* box : {p.layers, p.columns})
        QObject::connect(box, &QComboBox::currentIndexChanged, p.page, [this] {
            if (!parts->filling)
                parts->redraw();
        });
    QObject::connect(zoomIn, &QPushButton::clicked, p.page, [this] { zoomBy(1.5); });
    QObject::connect(zoomOut, &QPushButton::clicked, p.page, [this] { zoomBy(1 / 1.5); });
    QObject::connect(whole, &QPushButton::clicked, p.page, [this] { parts->view->fitWhole(); });
    ReportWindowAccess::addPage(window, p.page, QStringLiteral("Mappa"));
    p.fillAxes();
    p.redraw();
}

// Defined here because Parts is a complete type only in this file.
CMapPanel::~CMapPanel() = default;

// Calls the draw function again for the current selection and fits the whole map, so the user's
// zoom and pan are lost.
void CMapPanel::redraw() {
    parts->redraw();
}

bool CMapPanel::choose(const std::string& matrix, int layer, int column) {
    const int m = parts->matrices->findText(toQt(matrix));
    if (m < 0)
        return false;
    // If this changes the matrix, its handler refills the layers and columns at once, so the
    // checks below test against the new lists. When they fail, the matrix stays switched.
    parts->matrices->setCurrentIndex(m);
    // Layer 0 is accepted even without layers. With three columns the box has four entries, so
    // column may run from -1 to 2.
    if (layer < 0 || layer >= std::max(parts->layers->count(), 1) || column < -1 ||
        column + 1 >= parts->columns->count())
        return false;
    // Both boxes are set under the flag so that one redraw follows instead of up to two, the first
    // with a mixed selection.
    parts->filling = true;
    parts->layers->setCurrentIndex(layer);
    parts->columns->setCurrentIndex(column + 1);
    parts->filling = false;
    parts->redraw();
    return true;
}

std::string CMapPanel::matrix() const {
    return parts->matrices->currentText().toStdString();
}
int CMapPanel::layer() const {
    return std::max(parts->layers->currentIndex(), 0);
}
// -1 stands for the total, as in choose.
int CMapPanel::column() const {
    return parts->columns->currentIndex() - 1;
}
// The reference stays valid while the panel lives, but the next redraw replaces what it refers to.
const MapPicture& CMapPanel::picture() const {
    return parts->picture;
}

void CMapPanel::zoomBy(double factor) {
    parts->view->zoomBy(factor);
}
double CMapPanel::zoom() const {
    return parts->view->zoom();
}

// Searches the tooltips addPlace built as "label: value" and returns the whole text. The colon in
// the prefix keeps "Zona 1" from matching "Zona 12". Items come topmost first, so of equal labels
// a unit wins over an area.
std::string CMapPanel::hoverText(const std::string& label) const {
    const QString prefix = toQt(label) + QStringLiteral(": ");
    for (QGraphicsItem* item : parts->scene->items())
        if (item->toolTip().startsWith(prefix))
            return item->toolTip().toStdString();
    return {};
}

std::string CMapPanel::scaleText() const {
    return parts->view->scaleText();
}

} // namespace ombrive
