/*
 * Checks how a bitmap button finds its images, either from the caption of a dialog control or from
 * names given outright. The fixture points the image folder list at a temporary directory and
 * opens the sample dialog; a test then writes just the BMP files it wants found and compares the
 * return value, the image slots and the control's size. The folder list is static state that
 * outlives a fixture, so it is emptied again after the test.
 */
#include "platform/CBitmapButton.h"
#include "platform/UiDriver.h"
#include "tests/platform/RecordingDialog.h"

#include "tests/support/StudyAreaFixture.h"
#include "tests/support/TestBitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

namespace ombrive {

namespace {

class BitmapButtonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CBitmapButton::setImageFolders({images.path().string()});
        t = sampleTemplate();
        ASSERT_TRUE(dialog.Create(t));
        uiDriver::processEvents();
    }
    void TearDown() override { CBitmapButton::setImageFolders({}); }

    TempDir images;
    DialogTemplate t;
    RecordingDialog dialog;
};

TEST_F(BitmapButtonTest, AutoLoadTakesTheImagesNamedAfterTheCaption) {
    writeBmp(images.path() / "PrimoU.bmp", 30, 18, 0x80);
    writeBmp(images.path() / "PrimoD.bmp", 30, 18, 0x80);
    writeBmp(images.path() / "PrimoX.bmp", 30, 18, 0x80);
    CBitmapButton button;
    EXPECT_TRUE(button.AutoLoad(10, &dialog));
    // The third slot stays empty because no file was written for it; a gap there does not make
    // AutoLoad fail.
    EXPECT_EQ(button.loadedImages(), (std::vector<std::string>{"PrimoU", "PrimoD", "", "PrimoX"}));
    const uiDriver::PixelRect g = uiDriver::geometry(*dialog.GetDlgItem(10));
    EXPECT_EQ(std::make_pair(g.width, g.height), std::make_pair(30, 18));
    uiDriver::click(*dialog.GetDlgItem(10));
    EXPECT_EQ(dialog.commandsOf(10).size(), 1u) << "still a button";
}

TEST_F(BitmapButtonTest, MissingUpImageLeavesTheButtonAsItWas) {
    // The down image alone exists for this caption, so the failure comes from the absent up image.
    writeBmp(images.path() / "SecondoD.bmp", 30, 18, 0x80);
    const uiDriver::PixelRect before = uiDriver::geometry(*dialog.GetDlgItem(30));
    CBitmapButton button;
    EXPECT_FALSE(button.AutoLoad(30, &dialog));
    const uiDriver::PixelRect after = uiDriver::geometry(*dialog.GetDlgItem(30));
    EXPECT_EQ(std::make_pair(after.width, after.height),
              std::make_pair(before.width, before.height));
    EXPECT_FALSE(button.AutoLoad(99, &dialog)) << "no such control";
    EXPECT_FALSE(button.AutoLoad(10, nullptr));
}

TEST_F(BitmapButtonTest, ExplicitNamesNeedOnlyTheUpImage) {
    writeBmp(images.path() / "OKU.bmp", 12, 10, 0x80);
    CBitmapButton button;
    // No MANCA.bmp was written, so even a single explicit name fails.
    EXPECT_FALSE(button.LoadBitmaps("MANCA"));
    EXPECT_TRUE(button.LoadBitmaps("OKU", "OKD", "OKF"));
    EXPECT_EQ(button.loadedImages(), (std::vector<std::string>{"OKU", "", "", ""}));
}

} // namespace

} // namespace ombrive
