/*
 * Tracks the installed script: constructing one replaces the pointer, and destroying it clears the
 * pointer only if it still refers to that script.
 */
#include "platform/DialogScript.h"

namespace ombrive {

namespace {
DialogScript* installed = nullptr;
} // namespace

DialogScript::DialogScript() {
    installed = this;
    forgetFileDialogFolder();
}

DialogScript::~DialogScript() {
    if (installed == this)
        installed = nullptr;
}

DialogScript* DialogScript::active() {
    return installed;
}

} // namespace ombrive
