// The status bar of a dialog: CDialog::SetStatusBar.
#include "platform/CDialog.h"
#include "platform/ControlWidgets.h"
#include "platform/WindowImpl.h"

#include <QHelpEvent>
#include <QToolTip>

#include <QLabel>
#include <QStatusBar>

namespace ombrive {

namespace {

// The status bar's text is no control of the dialog: it shows its own cut
// text as tooltip.
class CutTextTips : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip)
            return false;
        const QString full = cutText(qobject_cast<QWidget*>(watched));
        if (full.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), full);
        return true;
    }
};

} // namespace

bool CDialog::SetStatusBar() {
    QWidget* window = WindowAccess::widget(*this);
    if (!window || impl->statusBar)
        return false;
    auto* bar = new QStatusBar(window);
    bar->setSizeGripEnabled(false);
    // Cut in the middle when too long, the whole line as tooltip.
    auto* text = new StaticText(bar);
    text->setTextFormat(Qt::PlainText);
    text->installEventFilter(new CutTextTips(text));
    bar->addWidget(text, 1);
    const QSize size = window->size();
    const int height = bar->sizeHint().height();
    bar->setGeometry(0, size.height(), size.width(), height);
    window->setFixedSize(size.width(), size.height() + height);
    bar->show();
    impl->statusBar = bar;
    impl->statusText = text;
    return true;
}

void CDialog::SetStatusText(const std::string& text) {
    if (auto* label = qobject_cast<QLabel*>(impl->statusText.data()))
        label->setText(QString::fromStdString(text));
}

std::string CDialog::GetStatusText() const {
    if (const auto* label = qobject_cast<const QLabel*>(impl->statusText.data()))
        return label->text().toStdString();
    return {};
}

} // namespace ombrive
