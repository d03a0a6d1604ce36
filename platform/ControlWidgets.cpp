/*
 * Draws edit fields and static texts so that text too wide for them ends up shortened with an
 * ellipsis instead of clipped. Both classes work the same way: isCut measures the text with the
 * current font and size, paintEvent leaves uncut text to Qt, and otherwise draws what shownText
 * returns. Nothing measured is stored, so a resize or a font change needs no update call.
 */
#include "platform/ControlWidgets.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace ombrive {

namespace {

// QLineEdit's own space between its contents rectangle and the text.
constexpr int lineEditHorizontalMargin = 2;

// Share is the weight of b, channel by channel: 0 gives a, 1 gives b, and channels 1.0 and 0.0 at
// 0.3 give 0.7. Alpha is not carried over; the result is opaque.
QColor mixed(const QColor& a, const QColor& b, double share) {
    return QColor::fromRgbF(static_cast<float>(a.redF() * (1 - share) + b.redF() * share),
                            static_cast<float>(a.greenF() * (1 - share) + b.greenF() * share),
                            static_cast<float>(a.blueF() * (1 - share) + b.blueF() * share));
}

} // namespace

// Centres one line of the font's height, an odd spare pixel going above it: 20 pixels of room and
// a height of 15 put the line (20 - 15 + 1) / 2 = 3 pixels down. A width of 100 leaves 96 for
// text. Both fits and paintEvent rely on this rectangle, so what is measured matches what is
// drawn.
QRect EditField::textLine() const {
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    r = r.marginsRemoved(textMargins());
    const int height = fontMetrics().height();
    const int top = r.y() + (r.height() - height + 1) / 2;
    return {r.x() + lineEditHorizontalMargin, top, r.width() - 2 * lineEditHorizontalMargin,
            height};
}

bool EditField::isCut() const {
    return !fits(text());
}

bool EditField::fits(const QString& shown) const {
    return fontMetrics().horizontalAdvance(shown) <= textLine().width();
}

QString EditField::shownText() const {
    if (hasFocus() || !isCut())
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, textLine().width());
}

void EditField::setHighlighted(bool on) {
    // Without this return a second call with true would tint the already tinted base again, moving
    // its share of the highlight from 0.3 to 0.51.
    if (on == highlighted)
        return;
    highlighted = on;
    if (!on) {
        // An empty palette sets no colours of its own, so the field goes back to the inherited
        // ones and the untinted base need not be saved.
        setPalette(QPalette());
        return;
    }
    QPalette pal = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        pal.setColor(
            group, QPalette::Base,
            mixed(pal.color(group, QPalette::Base), pal.color(group, QPalette::Highlight), 0.3));
    setPalette(pal);
}

void EditField::paintEvent(QPaintEvent* event) {
    if (hasFocus() || !isCut()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    // The frame and background come first, since QLineEdit's own painting is skipped here and
    // would otherwise have drawn them.
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    const QRect line = textLine();
    painter.setClipRect(line);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

// The base class runs first because it makes the Tab selection tested below. The negative length
// then selects backwards from the end: for "abc", start 3 and length -3 leave the caret at 0.
void EditField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // Tab selects the whole text; the caret goes to its start so that the
    // start stays in view.
    if (hasSelectedText() && selectedText() == text())
        setSelection(static_cast<int>(text().size()), -static_cast<int>(text().size()));
}

// A text of several lines (explicit line breaks) is cut when one of them is.
bool StaticText::isCut() const {
    const QStringList lines = text().split(QLatin1Char('\n'));
    return std::any_of(lines.begin(), lines.end(), [this](const QString& line) {
        return fontMetrics().horizontalAdvance(line) > contentsRect().width();
    });
}

QString StaticText::shownText() const {
    if (!isCut())
        return text();
    QStringList lines = text().split(QLatin1Char('\n'));
    // Each line is shortened on its own, so a line that fits keeps its full text and the number of
    // lines stays the same.
    for (QString& line : lines)
        line = fontMetrics().elidedText(line, Qt::ElideMiddle, contentsRect().width());
    return lines.join(QLatin1Char('\n'));
}

void StaticText::paintEvent(QPaintEvent* event) {
    if (!isCut()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
}

// Focus plays no part here: a field being edited still reports its full text when it is too
// narrow, even though it scrolls then.
QString cutText(const QWidget* widget) {
    if (const auto* edit = dynamic_cast<const EditField*>(widget))
        return edit->isCut() ? edit->text() : QString();
    if (const auto* label = dynamic_cast<const StaticText*>(widget))
        return label->isCut() ? label->text() : QString();
    return {};
}

} // namespace ombrive
