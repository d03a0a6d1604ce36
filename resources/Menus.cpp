/*
 * Holds the main window's menu bar as data and looks up menus by name and items by command id. The
 * menu is built once, on the first lookup, and the pointers handed out stay valid while the
 * program runs.
 */
#include "resources/MenuTemplate.h"

#include "resources/MainMenuIds.h"

namespace ombrive {

namespace {

MenuItemTemplate separator() {
    return {menuSeparatorId, {}, {}};
}

// The order of popups and items here is the order on screen. Texts are UTF-8, as the ellipses
// show.
MenuTemplate makeMain() {
    using namespace mainMenu;
    MenuTemplate m;
    m.name = "MAIN";
    m.popups = {
        {"&File",
         {
             {idLoad, "&LOAD…", "Ctrl+O"},
             {idSave, "&SAVE…", "Ctrl+S"},
             separator(),
             {idRecentFiles, "Nessun file recente", {}},
             separator(),
             {idQuit, "&Esci", "Ctrl+Q"},
         }},
        {"&Modello",
         {
             {idSimulateUntil, "&Simula fino a convergenza…", "F5"},
             {idCalibrateBetaUntil, "Calib. &Beta fino a convergenza…", "F6"},
             {idCalibrateWUntil, "Calib. &W fino a convergenza…", "F7"},
             separator(),
             {idFitBeta, "&Adatta beta", "F8"},
             {idDiagnostics, "&Diagnostica…", "F9"},
         }},
        {"&Aiuto",
         {
             {idHelp, "&Guida di Ombrive'", "F1"},
             {idAbout, "&Informazioni su Ombrive'…", {}},
         }},
    };
    return m;
}

} // namespace

// Separators share id 0, so a search for that id returns nullptr instead of the first line between
// items.
const MenuItemTemplate* MenuTemplate::findItem(int id) const {
    for (const MenuPopupTemplate& popup : popups)
        for (const MenuItemTemplate& item : popup.items)
            if (item.id == id && id != menuSeparatorId)
                return &item;
    return nullptr;
}

const MenuTemplate* findMenuTemplate(std::string_view name) {
    static const MenuTemplate mainMenu = makeMain();
    return name == mainMenu.name ? &mainMenu : nullptr;
}

} // namespace ombrive
