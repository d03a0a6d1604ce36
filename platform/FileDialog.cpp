/*
 * Runs the open and save dialogs, either through Qt or by asking the installed DialogScript. Both
 * ways complete the chosen name first, then test it against the flags, then ask about replacing a
 * file, so the checks see the name that is returned. The folder of an accepted file is kept in one
 * variable for the whole program and serves later requests whose name has no folder.
 */
#include "platform/FileDialog.h"

#include "platform/CWinApp.h"
#include "platform/DialogScript.h"
#include "platform/MessageBox.h"
#include "platform/WindowImpl.h"

#include <QFileDialog>
#include <QStringList>

#include <filesystem>
#include <system_error>

namespace ombrive {

namespace {

namespace fs = std::filesystem;

std::string rememberedFolder;

// A cancelled dialog leaves the earlier folder in place.
void rememberFolderOf(const FileDialogResult& result) {
    if (result.chosen)
        rememberedFolder = fs::path(result.path).parent_path().string();
}

// Normalises by text alone, without following links: with /data/sub as the current folder,
// "../a.txt" becomes "/data/a.txt". If the current folder can't be determined the path comes back
// unchanged.
std::string fullPath(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(fs::path(path), error);
    return error ? path : absolute.lexically_normal().string();
}

// Why the dialog refuses a name, in the words it shows; empty if it takes it.
std::string refusal(const std::string& path, unsigned flags) {
    // With an error code the file system tests don't throw; a lookup that fails counts as "not
    // there", so a flag that demands existence refuses the name.
    std::error_code error;
    const fs::path p(path);
    if (path.empty() || fs::is_directory(p, error))
        return "Indicare il nome di un file.";
    if ((flags & fileDialogFlags::fileMustExist) && !fs::is_regular_file(p, error))
        return "Il file " + path + " non esiste.\nControllare che il nome sia giusto.";
    if ((flags & fileDialogFlags::pathMustExist) && !fs::is_directory(p.parent_path(), error))
        return "La cartella " + p.parent_path().string() +
               " non esiste.\nControllare che il percorso sia giusto.";
    return {};
}

// True only when the question was asked and the answer was not Yes. Opening, a missing flag or a
// file that does not exist all skip the question.
bool replaceRefused(const FileDialogRequest& request, const std::string& path, bool save) {
    std::error_code error;
    if (!save || !(request.flags & fileDialogFlags::overwritePrompt) ||
        !fs::exists(fs::path(path), error))
        return false;
    return MessageBox(request.owner, "Il file " + path + " esiste già.\nSostituirlo?",
                      "Salva con nome", MB_YESNO | MB_ICONEXCLAMATION) != IDYES;
}

// The rule in completeName gets a full path, and its result is made full again, since it may
// return something relative or unnormalised.
std::string completed(const FileDialogRequest& request, const std::string& chosen) {
    const std::string path = fullPath(chosen);
    return request.completeName ? fullPath(request.completeName(path)) : path;
}

// Takes one choice and never asks again: after a cancel, a refusal or a declined replacement the
// result keeps its default, not chosen. The start folder is read before the choice is made, and
// the record is handed over last, when refusal and result are known. A filterIndex of 0 in the
// choice keeps the requested one.
FileDialogResult scripted(DialogScript& script, const FileDialogRequest& request, bool save) {
    DialogScript::FileDialogShown shown;
    shown.save = save;
    shown.owner = request.owner;
    shown.filters = request.filters;
    shown.filterIndex = request.filterIndex;
    shown.fileName = request.fileName;
    shown.flags = request.flags;
    shown.directory = fileDialogStartFolder(request.fileName);
    const DialogScript::FileChoice choice = script.nextFileChoice();
    if (!choice.cancel) {
        const std::string path = completed(request, choice.path);
        shown.refusal = refusal(path, request.flags);
        if (shown.refusal.empty() && !replaceRefused(request, path, save))
            shown.result = {true, path,
                            choice.filterIndex > 0 ? choice.filterIndex : request.filterIndex};
    }
    script.recordFileDialog(shown);
    return shown.result;
}

QString qtFilter(const FileFilter& filter) {
    QString mask = QString::fromStdString(filter.mask);
    // Qt separates the patterns of a filter with spaces, so "*.TXT;*.DAT" turns into "(*.TXT
    // *.DAT)" after the text.
    mask.replace(';', ' ');
    return QString::fromStdString(filter.text) + " (" + mask + ")";
}

FileDialogResult shown(const FileDialogRequest& request, bool save) {
    QWidget* parent = request.owner ? WindowAccess::widget(*request.owner) : nullptr;
    QStringList filters;
    for (const FileFilter& filter : request.filters)
        filters << qtFilter(filter);
    QString initial = QString::fromStdString(request.fileName);
    int index = request.filterIndex;
    // Each turn builds a new dialog from initial and index, which hold the last name and type
    // chosen. A refused name or a declined replacement goes round again; only a cancel or an
    // accepted name leaves the loop.
    for (;;) {
        QFileDialog dialog(parent ? parent->window() : nullptr);
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // A name the request completes (a default extension) is checked
        // below, once completed: the dialog's own check would refuse it.
        dialog.setFileMode((request.flags & fileDialogFlags::fileMustExist) && !request.completeName
                               ? QFileDialog::ExistingFile
                               : QFileDialog::AnyFile);
        // The replace question comes below, on the completed name.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog.setNameFilters(filters);
        const std::string folder = fileDialogStartFolder(initial.toStdString());
        if (!folder.empty())
            dialog.setDirectory(QString::fromStdString(folder));
        if (index >= 1 && index <= filters.size())
            dialog.selectNameFilter(filters[index - 1]);
        if (!initial.isEmpty())
            dialog.selectFile(initial);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        const std::string path = completed(request, dialog.selectedFiles().front().toStdString());
        // A type that is not in the list gives -1 + 1 = 0, which the range check above then skips.
        // Of two identical entries the first is reported.
        index = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
        // This is now a full path, so the next turn opens in the folder just chosen rather than in
        // the remembered one.
        initial = QString::fromStdString(path);
        const std::string reason = refusal(path, request.flags);
        if (!reason.empty()) {
            MessageBox(request.owner, reason, save ? "Salva con nome" : "Apri",
                       MB_OK | MB_ICONEXCLAMATION);
            continue;
        }
        if (replaceRefused(request, path, save))
            continue;
        return {true, path, index};
    }
}

FileDialogResult run(const FileDialogRequest& request, bool save) {
    ensureToolkit();
    DialogScript* script = DialogScript::active();
    const FileDialogResult result =
        script ? scripted(*script, request, save) : shown(request, save);
    rememberFolderOf(result);
    return result;
}

} // namespace

std::string rememberedFileDialogFolder() {
    return rememberedFolder;
}

void forgetFileDialogFolder() {
    rememberedFolder.clear();
}

// "sub/a.txt" gives the full path of sub, while a bare "a.txt" has no parent part and falls back
// to the remembered folder.
std::string fileDialogStartFolder(const std::string& fileName) {
    const fs::path own = fs::path(fileName).parent_path();
    if (!own.empty())
        return fullPath(own.string());
    return rememberedFolder;
}

FileDialogResult GetOpenFileName(const FileDialogRequest& request) {
    return run(request, false);
}

FileDialogResult GetSaveFileName(const FileDialogRequest& request) {
    return run(request, true);
}

} // namespace ombrive
