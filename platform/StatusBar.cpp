// The status bar of a dialog: CDialog::SetStatusBar.
#include "platform/CDialog.h"
#include "platform/WindowImpl.h"

#include <QLabel>
#include <QStatusBar>

namespace ombrive {

bool CDialog::SetStatusBar() {
    QWidget* window = WindowAccess::widget(*this);
    if (!window || impl->statusBar)
        return false;
    auto* bar = new QStatusBar(window);
    bar->setSizeGripEnabled(false);
    auto* text = new QLabel(bar);
    text->setTextFormat(Qt::PlainText);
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
