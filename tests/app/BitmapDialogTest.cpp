/*
 * Builds a dialog from a template whose captions hold '$' in different places, then checks which
 * controls become bitmap buttons, what text they keep and which images they load. The fixture
 * points the image folders at a temporary folder, and a test that wants images must write its .bmp
 * files there before Create. Expected texts and button indexes follow the order of the controls in
 * the template, so reordering them changes both.
 */
#include "app/CBitmapDialog.h"
#include "platform/CBitmapButton.h"
#include "platform/UiDriver.h"
#include "resources/DialogTemplate.h"

#include "tests/support/StudyAreaFixture.h"
#include "tests/support/TestBitmap.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ombrive {

namespace {

DialogTemplate dollarTemplate() {
    using namespace controlStyle;
    DialogTemplate t;
    t.name = "DOLLARS";
    t.caption = "Prova";
    t.width = 200, t.height = 100;
    t.fontName = "MS Sans Serif";
    t.style = dialogStyle::visible | dialogStyle::caption;
    // Controls 1, 2, 5 and 6 begin with '$'. In 3 a space comes first and in 4 a letter, so their
    // '$' stays as text, and 7 has none.
    t.controls = {
        {1, ControlKind::pushButton, "$OK", 4, 4, 40, 14, tabStop},
        {2, ControlKind::pushButton, "$", 50, 4, 40, 14, tabStop},
        {3, ControlKind::pushButton, " $X", 4, 24, 40, 14, tabStop},
        {4, ControlKind::pushButton, "A$B", 50, 24, 40, 14, tabStop},
        {5, ControlKind::staticText, "$Etichetta", 4, 44, 60, 8, none},
        {6, ControlKind::edit, "$testo", 4, 60, 60, 12, tabStop},
        {7, ControlKind::pushButton, "Normale", 100, 4, 40, 14, tabStop},
    };
    return t;
}

class DollarDialog : public CBitmapDialog {};

class DollarRule : public ::testing::Test {
  protected:
    void SetUp() override { CBitmapButton::setImageFolders({images.path().string()}); }
    // The folders are set on the class, not on one dialog, so they would otherwise carry over into
    // later tests.
    void TearDown() override { CBitmapButton::setImageFolders({}); }
    TempDir images;
};

TEST_F(DollarRule, StripsTheLeadingDollarOfEveryKindOfControl) {
    const DialogTemplate t = dollarTemplate();
    DollarDialog dialog;
    ASSERT_TRUE(dialog.Create(t));
    const std::vector<std::string> expected = {"OK",        "",      " $X",    "A$B",
                                               "Etichetta", "testo", "Normale"};
    std::vector<std::string> texts;
    for (CWnd* child = dialog.GetTopWindow(); child; child = child->GetNextWindow())
        texts.push_back(child->GetWindowText());
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(dialog.bitmapButtons().size(), 4u) << "one per control that started with '$'";
}

TEST_F(DollarRule, ImagesAreNamedAfterTheStrippedCaption) {
    for (const char* name : {"OKU", "OKD", "OKF", "OKX"})
        writeBmp(images.path() / (std::string(name) + ".bmp"), 33, 21, 0x40);
    // A caption of '$' alone leaves an empty name, so these files are called by the last letter
    // only.
    for (const char* name : {"U", "D", "F", "X"})
        writeBmp(images.path() / (std::string(name) + ".bmp"), 17, 15, 0x40);
    const DialogTemplate t = dollarTemplate();
    DollarDialog dialog;
    ASSERT_TRUE(dialog.Create(t));
    uiDriver::processEvents();
    ASSERT_EQ(dialog.bitmapButtons().size(), 4u);
    EXPECT_EQ(dialog.bitmapButtons()[0]->loadedImages(),
              (std::vector<std::string>{"OKU", "OKD", "OKF", "OKX"}));
    EXPECT_EQ(dialog.bitmapButtons()[1]->loadedImages(),
              (std::vector<std::string>{"U", "D", "F", "X"}));
    // The image gives the button its size, 33 x 21, in place of the 40 x 14 of the template.
    const uiDriver::PixelRect ok = uiDriver::geometry(*dialog.GetDlgItem(1));
    EXPECT_EQ(std::make_pair(ok.width, ok.height), std::make_pair(33, 21));
    const uiDriver::PixelRect bare = uiDriver::geometry(*dialog.GetDlgItem(2));
    EXPECT_EQ(std::make_pair(bare.width, bare.height), std::make_pair(17, 15));
    // Index 2 is control 5, because controls 3 and 4 made no bitmap button.
    EXPECT_TRUE(dialog.bitmapButtons()[2]->loadedImages()[0].empty())
        << "a static text takes no images";
}

TEST_F(DollarRule, MissingImagesLeaveTheButtonsAsTheyWere) {
    const DialogTemplate t = dollarTemplate();
    DollarDialog plain;
    ASSERT_TRUE(plain.Create(t));
    // Control 7 has no '$' and the same 40 x 14 in the template as control 1, so it shows the size
    // of an untouched button.
    const uiDriver::PixelRect normal = uiDriver::geometry(*plain.GetDlgItem(7));
    const uiDriver::PixelRect ok = uiDriver::geometry(*plain.GetDlgItem(1));
    EXPECT_EQ(std::make_pair(ok.width, ok.height), std::make_pair(normal.width, normal.height));
    EXPECT_TRUE(plain.IsWindowVisible()) << "the dialog still opens";
}

} // namespace

} // namespace ombrive
