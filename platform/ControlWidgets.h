#pragma once

// Inside the toolkit layer only: the Qt widgets behind edit fields and static
// texts. Nothing outside platform/ includes this header.

#include <QLabel>
#include <QLineEdit>

namespace ombrive {

// An edit field. Text that is wider than the field shows cut with an
// ellipsis at its end while the field has no focus, so the start of the text
// (a number's sign) always shows; with the focus the field scrolls as the
// caret moves. A selection made by Tab keeps the caret at the start.
class EditField : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;

    // True when the whole text does not fit between the field's margins.
    bool isCut() const;
    // Whether text would fit there.
    bool fits(const QString& text) const;
    // What the field shows while it has no focus.
    QString shownText() const;

    // Marks the field as part of the user's selection of cells.
    void setHighlighted(bool on);
    bool isHighlighted() const { return highlighted; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    // The line the text is drawn on, as QLineEdit places it.
    QRect textLine() const;

    bool highlighted = false;
};

// A static text, one line or several (explicit line breaks). A line wider
// than the label shows cut with an ellipsis in its middle.
class StaticText : public QLabel {
  public:
    using QLabel::QLabel;

    bool isCut() const;
    QString shownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The full text of an edit field or static text that shows it cut, for its
// tooltip; empty when the widget shows all of its text or is neither.
QString cutText(const QWidget* widget);

} // namespace ombrive
