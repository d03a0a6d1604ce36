#include "CBitmapButton.h"
#include "RecordingDialog.h"
#include "UiDriver.h"

#include "../model/StudyAreaFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

namespace {

// An uncompressed 24-bit BMP of the given size, all one colour.
void writeBmp(const std::filesystem::path& path, int width, int height) {
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const std::uint32_t dataSize = static_cast<std::uint32_t>(rowBytes * height);
    std::ofstream out(path, std::ios::binary);
    auto u16 = [&](std::uint32_t v) { out.put(char(v & 0xFF)).put(char(v >> 8 & 0xFF)); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    out << "BM";
    u32(54 + dataSize), u32(0), u32(54);
    u32(40), u32(std::uint32_t(width)), u32(std::uint32_t(height)), u16(1), u16(24), u32(0), u32(dataSize),
        u32(2835), u32(2835), u32(0), u32(0);
    for (std::uint32_t n = 0; n < dataSize; ++n)
        out.put(char(0x80));
}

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
    writeBmp(images.path() / "PrimoU.bmp", 30, 18);
    writeBmp(images.path() / "PrimoD.bmp", 30, 18);
    writeBmp(images.path() / "PrimoX.bmp", 30, 18);
    CBitmapButton button;
    EXPECT_TRUE(button.AutoLoad(10, &dialog));
    EXPECT_EQ(button.loadedImages(), (std::vector<std::string>{"PrimoU", "PrimoD", "", "PrimoX"}));
    const uiDriver::PixelRect g = uiDriver::geometry(*dialog.GetDlgItem(10));
    EXPECT_EQ(std::make_pair(g.width, g.height), std::make_pair(30, 18));
    uiDriver::click(*dialog.GetDlgItem(10));
    EXPECT_EQ(dialog.commandsOf(10).size(), 1u) << "still a button";
}

TEST_F(BitmapButtonTest, MissingUpImageLeavesTheButtonAsItWas) {
    writeBmp(images.path() / "SecondoD.bmp", 30, 18);
    const uiDriver::PixelRect before = uiDriver::geometry(*dialog.GetDlgItem(30));
    CBitmapButton button;
    EXPECT_FALSE(button.AutoLoad(30, &dialog));
    const uiDriver::PixelRect after = uiDriver::geometry(*dialog.GetDlgItem(30));
    EXPECT_EQ(std::make_pair(after.width, after.height), std::make_pair(before.width, before.height));
    EXPECT_FALSE(button.AutoLoad(99, &dialog)) << "no such control";
    EXPECT_FALSE(button.AutoLoad(10, nullptr));
}

TEST_F(BitmapButtonTest, ExplicitNamesNeedOnlyTheUpImage) {
    writeBmp(images.path() / "OKU.bmp", 12, 10);
    CBitmapButton button;
    EXPECT_FALSE(button.LoadBitmaps("MANCA"));
    EXPECT_TRUE(button.LoadBitmaps("OKU", "OKD", "OKF"));
    EXPECT_EQ(button.loadedImages(), (std::vector<std::string>{"OKU", "", "", ""}));
}

} // namespace
