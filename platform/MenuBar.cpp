// The menu bar of a dialog: CDialog::SetMenu.
#include "platform/CDialog.h"
#include "platform/WindowImpl.h"
#include "resources/MenuTemplate.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace ombrive {

namespace {

QString toQt(const std::string& text) {
    return QString::fromStdString(text);
}

// The commandId property is what findAction searches for later. Passing the window as context ends
// the connection when the window is destroyed, so the captured references are not used after that.
void addItems(QMenu& menu, const MenuPopupTemplate& popup, CDialog& dialog, QWidget& window) {
    for (const MenuItemTemplate& item : popup.items) {
        if (item.id == menuSeparatorId) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(toQt(item.text));
        action->setProperty("commandId", item.id);
        if (!item.shortcut.empty())
            action->setShortcut(QKeySequence(toQt(item.shortcut), QKeySequence::PortableText));
        const int id = item.id;
        QObject::connect(action, &QAction::triggered, &window, [&dialog, &window, id] {
            // A window that takes no input takes no menu command either,
            // whichever way the shortcut found its action.
            if (window.isEnabled())
                DialogAccess::command(dialog, id, 0);
        });
    }
}

// The controls move from the window into a client widget under the bar, in
// template order, so the child walk, the tab order and every position in
// the client area stay what they were.
void moveControlsUnder(CDialog& dialog, QWidget& client) {
    QWidget* previous = nullptr;
    for (CWnd* child = dialog.GetTopWindow(); child; child = child->GetNextWindow()) {
        QWidget* widget = WindowAccess::widget(*child);
        if (!widget)
            continue;
        // Read before setParent, which hides the widget as a side effect; setVisible below then
        // brings back the earlier state.
        const bool hidden = widget->isHidden();
        widget->setParent(&client);
        widget->setVisible(!hidden);
        // Chaining each control to the one before rebuilds the tab order, which changing the
        // parent disturbs.
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

QAction* findAction(QWidget* bar, int id) {
    if (!bar)
        return nullptr;
    // The isValid test matters for an id of 0: an action without the property would also read as 0
    // and match.
    for (QAction* action : bar->findChildren<QAction*>())
        if (action->property("commandId").isValid() && action->property("commandId").toInt() == id)
            return action;
    return nullptr;
}

} // namespace

// Replaces the entries that stand before the placeholder. With firstId 200, two texts become
// commands 200 and 201, and the placeholder is hidden; with no texts it shows as a disabled entry.
// Returns false, changing nothing, if the window or the placeholder is not there.
bool CDialog::SetMenuList(int placeholderId, const std::vector<std::string>& texts, int firstId) {
    QWidget* window = WindowAccess::widget(*this);
    QAction* placeholder = findAction(impl->menuBar, placeholderId);
    if (!window || !placeholder)
        return false;
    auto* menu = qobject_cast<QMenu*>(placeholder->parent());
    if (!menu)
        return false;
    for (QAction* old : menu->actions())
        if (old->property("listOf").isValid() && old->property("listOf").toInt() == placeholderId) {
            // Taken out of the menu at once but deleted later, because this call may come from the
            // command of the very action being removed.
            menu->removeAction(old);
            old->deleteLater();
        }
    int id = firstId;
    for (const std::string& text : texts) {
        auto* action = new QAction(toQt(text), menu);
        action->setProperty("commandId", id);
        action->setProperty("listOf", placeholderId);
        // Inserting before the placeholder each time keeps the texts in their given order.
        menu->insertAction(placeholder, action);
        QObject::connect(action, &QAction::triggered, window, [this, window, id] {
            if (window->isEnabled())
                DialogAccess::command(*this, id, 0);
        });
        ++id;
    }
    placeholder->setEnabled(false);
    placeholder->setVisible(texts.empty());
    return true;
}

// Works once per dialog: an unknown name, a missing window or a menu bar already set gives false.
bool CDialog::SetMenu(std::string_view menuName) {
    const MenuTemplate* menuTemplate = findMenuTemplate(menuName);
    QWidget* window = WindowAccess::widget(*this);
    if (!menuTemplate || !window || impl->menuBar)
        return false;
    auto* bar = new QMenuBar(window);
    bar->setNativeMenuBar(false);
    for (const MenuPopupTemplate& popup : menuTemplate->popups)
        addItems(*bar->addMenu(toQt(popup.text)), popup, *this, *window);

    // The size is taken before the window grows. A 400 by 300 window with a bar 22 high becomes
    // 400 by 322, with a 400 by 300 client at y 22. The bar is filled by now, so its size hint
    // counts its entries.
    const QSize clientSize = window->size();
    const int barHeight = bar->sizeHint().height();
    auto* client = new QWidget(window);
    client->setGeometry(0, barHeight, clientSize.width(), clientSize.height());
    moveControlsUnder(*this, *client);
    bar->setGeometry(0, 0, clientSize.width(), barHeight);
    window->setFixedSize(clientSize.width(), clientSize.height() + barHeight);
    // Children added to a window that is already visible stay hidden until they are shown
    // explicitly.
    client->show();
    bar->show();
    impl->menuBar = bar;
    impl->client = client;
    return true;
}

} // namespace ombrive
