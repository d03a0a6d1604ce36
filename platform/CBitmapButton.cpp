/*
 * Draws a dialog's push button from image files by filtering its paint events. AutoLoad() finds
 * the button and derives image names from its caption, LoadBitmaps() takes the names directly, and
 * both look the files up in the image folders and hand them to an ImagePainter installed once on
 * the button. Nothing stored changes until the up image is found, so a failed load keeps the
 * earlier images.
 */
#include "platform/CBitmapButton.h"

#include "platform/WindowImpl.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include <array>
#include <optional>

namespace ombrive {

namespace {

// Unset means the default folder beside the executable; a list that was set replaces it, and an
// empty list leaves no folder to search.
std::optional<std::vector<std::string>>& folderOverride() {
    static std::optional<std::vector<std::string>> folders;
    return folders;
}

std::vector<std::string> imageFolders() {
    if (folderOverride())
        return *folderOverride();
    return {QDir(QCoreApplication::applicationDirPath()).filePath("bitmaps").toStdString()};
}

// The image file of name, or a null pixmap.
QPixmap findImage(const std::string& name) {
    if (name.empty())
        return {};
    for (const std::string& folder : imageFolders())
        for (const char* extension : {".bmp", ".png"}) {
            const QString path = QDir(QString::fromStdString(folder))
                                     .filePath(QString::fromStdString(name) + extension);
            if (QFileInfo::exists(path)) {
                // A file that exists but does not decode is passed over, and the search goes on
                // with the next extension, then the next folder.
                QPixmap image(path);
                if (!image.isNull())
                    return image;
            }
        }
    return {};
}

// Paints the button with the image of its state instead of its own look.
class ImagePainter : public QObject {
  public:
    std::array<QPixmap, 4> images; // up, down, focused, disabled

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || event->type() != QEvent::Paint)
            return false;
        QPainter painter(button);
        painter.drawPixmap(0, 0, imageFor(*button));
        // True ends the event here, so the button does not paint its own look over the image.
        return true;
    }

  private:
    const QPixmap& imageFor(const QPushButton& button) const {
        const QPixmap* chosen = &images[0];
        // Disabled outranks pressed, and pressed outranks focused: a focused button held down
        // shows images[1].
        if (!button.isEnabled())
            chosen = &images[3];
        else if (button.isDown())
            chosen = &images[1];
        else if (button.hasFocus())
            chosen = &images[2];
        return chosen->isNull() ? images[0] : *chosen;
    }
};

} // namespace

struct CBitmapButton::Impl {
    // The button belongs to its dialog and may be deleted first; the QPointer then turns null,
    // which the methods test before using it.
    QPointer<QPushButton> button;
    ImagePainter painter;
    std::array<std::string, 4> names;
    bool installed = false;

    void install() {
        // The filter goes on once. Later loads replace the painter's images in place, so a repaint
        // is enough to show them.
        if (button && !installed && !painter.images[0].isNull()) {
            button->installEventFilter(&painter);
            installed = true;
        }
        if (button)
            button->update();
    }
};

CBitmapButton::CBitmapButton() : impl(std::make_unique<Impl>()) {}

CBitmapButton::~CBitmapButton() {
    if (impl->button && impl->installed) {
        impl->button->removeEventFilter(&impl->painter);
        impl->button->update();
    }
}

bool CBitmapButton::AutoLoad(int id, CWnd* parent) {
    CWnd* control = parent ? parent->GetDlgItem(id) : nullptr;
    auto* button = control ? qobject_cast<QPushButton*>(WindowAccess::widget(*control)) : nullptr;
    if (!button)
        return false;
    // With the caption "Run" the images looked for are RunU, RunD, RunF and RunX.
    const std::string caption = control->GetWindowText();
    std::array<QPixmap, 4> images;
    std::array<std::string, 4> names;
    const char* suffixes[4] = {"U", "D", "F", "X"};
    for (std::size_t n = 0; n < 4; ++n) {
        images[n] = findImage(caption + suffixes[n]);
        if (!images[n].isNull())
            names[n] = caption + suffixes[n];
    }
    // Without the up image the button keeps its own look and size.
    if (images[0].isNull())
        return false;
    impl->button = button;
    impl->painter.images = images;
    impl->names = names;
    impl->install();
    SizeToContent();
    return true;
}

bool CBitmapButton::LoadBitmaps(const std::string& up, const std::string& down,
                                const std::string& focused, const std::string& disabled) {
    const std::array<std::string, 4> requested = {up, down, focused, disabled};
    std::array<QPixmap, 4> images;
    for (std::size_t n = 0; n < 4; ++n)
        images[n] = findImage(requested[n]);
    if (images[0].isNull())
        return false;
    // A requested image that was not found is recorded as an empty name, since its state is drawn
    // with the up image.
    for (std::size_t n = 0; n < 4; ++n)
        impl->names[n] = images[n].isNull() ? std::string() : requested[n];
    impl->painter.images = images;
    impl->install();
    return true;
}

void CBitmapButton::SizeToContent() {
    if (impl->button && !impl->painter.images[0].isNull())
        impl->button->resize(impl->painter.images[0].size());
}

std::vector<std::string> CBitmapButton::loadedImages() const {
    return {impl->names.begin(), impl->names.end()};
}

void CBitmapButton::setImageFolders(std::vector<std::string> folders) {
    folderOverride() = std::move(folders);
}

} // namespace ombrive
