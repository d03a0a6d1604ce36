// Keys, the mouse, the wheel, the clipboard and cut texts as a dialog sees
// them through the toolkit layer, driven by real input events.
#include "platform/CWinApp.h"
#include "platform/Clipboard.h"
#include "platform/Keyboard.h"
#include "platform/UiDriver.h"
#include "tests/platform/RecordingDialog.h"

#include <gtest/gtest.h>

namespace ombrive {

namespace {

using uiDriver::Key;

class InputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sample = sampleTemplate();
        ASSERT_TRUE(dialog.Create(sample));
        uiDriver::processEvents();
        // Input recorded during creation is dropped after the pending events have run, so each
        // test starts from an empty list. The commands in hooks are kept apart from these inputs
        // and are not cleared here.
        dialog.inputs.clear();
    }
    CWnd& item(int id) { return *dialog.GetDlgItem(id); }

    DialogTemplate sample;
    RecordingDialog dialog;
};

TEST_F(InputTest, KeysReachTheDialogBeforeTheControlAndCanBeKeptFromIt) {
    // Returning true keeps the key from the control. Keys arrive as virtual key codes, so a typed
    // lower-case x is seen as 'X'; three keys are recorded although the field ends up with "ab".
    dialog.onKey = [](int key, unsigned) { return key == 'X' || key == VK_LEFT; };
    uiDriver::typeText(item(20), "axb");
    EXPECT_EQ(item(20).GetWindowText(), "ab");
    const auto keys = dialog.inputsOf(Hook::key);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0], (Hook{Hook::key, 'A', 0}));
    EXPECT_EQ(keys[1], (Hook{Hook::key, 'X', 0}));

    // The caret stays at the end when Left is kept from the field.
    uiDriver::pressKey(dialog, Key::left);
    int start = -1, end = -1;
    // The field holds two characters, so a Left that got through would have put the caret at 1
    // rather than 2.
    item(20).GetSel(start, end);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 2);

    dialog.inputs.clear();
    uiDriver::pressKey(dialog, Key::down, MK_SHIFT);
    uiDriver::pressKey(dialog, Key::pageDown);
    uiDriver::pressControl(dialog, 'C');
    EXPECT_EQ(dialog.inputsOf(Hook::key),
              (std::vector<Hook>{{Hook::key, VK_DOWN, static_cast<int>(MK_SHIFT)},
                                 {Hook::key, VK_NEXT, 0},
                                 {Hook::key, 'C', static_cast<int>(MK_CONTROL)}}));
}

TEST_F(InputTest, EnterStillEndsTheDialogWhenTheHookLeavesIt) {
    uiDriver::focus(item(20));
    // Focusing the field may leave input behind; after this the Enter key has to be the single key
    // recorded.
    dialog.inputs.clear();
    uiDriver::pressKey(dialog, Key::enter);
    EXPECT_EQ(dialog.inputsOf(Hook::key), (std::vector<Hook>{{Hook::key, VK_RETURN, 0}}));
    EXPECT_EQ(dialog.commandsOf(IDOK), (std::vector<Hook>{{Hook::command, IDOK, BN_CLICKED}}));
}

TEST_F(InputTest, WheelReachesTheDialogOnceWhateverIsUnderThePointer) {
    // An edit field, a button and both scroll bars are tried, since controls differ in whether
    // they use the wheel themselves. One entry each means the event is neither swallowed nor
    // reported again on its way to the dialog.
    for (const int id : {20, 10, 41, 40}) {
        dialog.inputs.clear();
        uiDriver::wheel(item(id), -WHEEL_DELTA, 0, MK_SHIFT);
        EXPECT_EQ(dialog.inputsOf(Hook::wheel),
                  (std::vector<Hook>{{Hook::wheel, -WHEEL_DELTA, 0, static_cast<int>(MK_SHIFT)}}))
            << "over control " << id;
    }
    dialog.inputs.clear();
    // Deltas smaller than one notch, which is 120, must arrive unrounded and with both axes kept.
    uiDriver::wheel(dialog, 30, -60);
    EXPECT_EQ(dialog.inputsOf(Hook::wheel), (std::vector<Hook>{{Hook::wheel, 30, -60, 0}}));
}

TEST_F(InputTest, ScrollBarKeepsItsThumbUnderAWheelTheDialogTakes) {
    item(41).SetScrollRange(0, 10);
    item(41).SetScrollPos(4);
    // The thumb starts at 4 in a range of 0 to 10, so a move in either direction would show.
    uiDriver::wheel(item(41), -WHEEL_DELTA);
    EXPECT_EQ(item(41).GetScrollPos(), 4);
    EXPECT_TRUE(dialog.inputsOf(Hook::vscroll).empty());
}

TEST_F(InputTest, MouseButtonReportsTheControlUnderThePointer) {
    uiDriver::click(item(21), MK_SHIFT);
    // The press reports the left button as down together with Shift; at the release the button is
    // already up, so Shift alone remains.
    const int shiftButton = static_cast<int>(MK_SHIFT | MK_LBUTTON);
    EXPECT_EQ(dialog.inputsOf(Hook::mouseDown),
              (std::vector<Hook>{{Hook::mouseDown, 21, shiftButton}}));
    EXPECT_EQ(dialog.inputsOf(Hook::mouseUp),
              (std::vector<Hook>{{Hook::mouseUp, 21, static_cast<int>(MK_SHIFT)}}));

    dialog.inputs.clear();
    uiDriver::drag(item(20), item(21));
    // How many moves a drag produces is left open, so the test asks for at least one and then
    // looks at the last.
    ASSERT_FALSE(dialog.inputsOf(Hook::mouseMove).empty());
    EXPECT_EQ(dialog.inputsOf(Hook::mouseDown).at(0).first, 20);
    EXPECT_EQ(dialog.inputsOf(Hook::mouseMove).back(),
              (Hook{Hook::mouseMove, 21, static_cast<int>(MK_LBUTTON)}));
    // The release belongs to the control under the pointer at that moment, not to control 20 where
    // the press began.
    EXPECT_EQ(dialog.inputsOf(Hook::mouseUp).at(0).first, 21);

    // A label passes the button on to its window: reported once.
    dialog.inputs.clear();
    uiDriver::click(*dialog.GetTopWindow());
    EXPECT_EQ(dialog.inputsOf(Hook::mouseDown).size(), 1u);
    EXPECT_EQ(dialog.inputsOf(Hook::mouseDown).at(0).first, unaddressedControlId);
}

TEST_F(InputTest, ClickThatMovesTheFocusSaysSoFirstWithTheButtonDown) {
    std::vector<std::string> seen;
    dialog.onCommand = [&](int id, int code) {
        // The key state is read inside the notification, because after the click returns the
        // button is up again.
        if (id == 21 && code == EN_SETFOCUS)
            seen.push_back(std::string("focus") + (IsKeyDown(VK_LBUTTON) ? "+button" : "") +
                           (IsKeyDown(VK_SHIFT) ? "+shift" : ""));
        return false;
    };
    dialog.onMouse = [&](Hook::Kind kind) {
        if (kind == Hook::mouseDown)
            seen.push_back(std::string("down") + (IsKeyDown(VK_SHIFT) ? "+shift" : ""));
    };
    uiDriver::click(item(21), MK_SHIFT);
    // The focus notification precedes the mouse hook, so a handler for EN_SETFOCUS can tell a
    // click from a keyboard move by asking for the button.
    EXPECT_EQ(seen, (std::vector<std::string>{"focus+button+shift", "down+shift"}));
    EXPECT_FALSE(IsKeyDown(VK_LBUTTON));

    seen.clear();
    // Puts the focus one tab stop before 21, so that Tab enters it. The handler ignores control
    // 20, and the entry from Tab must lack "+button".
    uiDriver::focus(item(20));
    uiDriver::pressKey(dialog, Key::tab);
    EXPECT_EQ(seen, (std::vector<std::string>{"focus"}));
}

TEST(Clipboard, KeepsUtf8TextWithTabsAndLines) {
    ensureToolkit();
    // Holds a two-byte character, tabs, a bare line feed and a CR LF pair; the round trip may not
    // convert any of them.
    const std::string text = "\tCitt\xc3\xa0\n1,5\t-2e3\r\n";
    SetClipboardText(text);
    EXPECT_EQ(GetClipboardText(), text);
    SetClipboardText("");
    EXPECT_EQ(GetClipboardText(), "");
}

TEST_F(InputTest, TextTooWideShowsItsStartAndTheWholeTextAsTooltip) {
    const std::string longNumber = "-1234567890123456.000";
    item(21).SetWindowText(longNumber);
    const std::string shown = uiDriver::shownText(item(21));
    EXPECT_EQ(shown.substr(0, 3), "-12");
    // The ellipsis takes three bytes in UTF-8, which is why the last three bytes are compared.
    EXPECT_EQ(shown.substr(shown.size() - 3), "\xe2\x80\xa6"); // ellipsis
    EXPECT_LT(shown.size(), longNumber.size());
    EXPECT_EQ(item(21).GetWindowText(), longNumber);
    EXPECT_EQ(uiDriver::tooltip(item(21)), longNumber);

    item(21).SetWindowText("-1.5");
    EXPECT_EQ(uiDriver::shownText(item(21)), "-1.5");
    // The tooltip follows the text: once the number fits, it is empty again rather than left over
    // from the long one.
    EXPECT_EQ(uiDriver::tooltip(item(21)), "");

    // The label is one average character wide.
    CWnd& label = *dialog.GetTopWindow();
    EXPECT_EQ(uiDriver::tooltip(label), "Etichetta");
    EXPECT_NE(uiDriver::shownText(label), "Etichetta");
    // A single letter fits the narrow label, so no tooltip is needed.
    label.SetWindowText("E");
    EXPECT_EQ(uiDriver::tooltip(label), "");
}

TEST_F(InputTest, CutNegativeNumberNeverLooksLikeItsPositive) {
    CWnd& edit = item(21);
    edit.SetWindowText("1234567890123456.000");
    // The two numbers differ just in the leading sign. If the field showed the tail of a text that
    // is too wide, both pictures would be the same.
    const uiDriver::Picture positive = uiDriver::picture(edit);
    edit.SetWindowText("-1234567890123456.000");
    EXPECT_NE(uiDriver::picture(edit), positive);
    // With the focus the start shows too: the caret was put there.
    uiDriver::focus(edit);
    int start = -1, end = -1;
    edit.GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
    const uiDriver::Picture focusedNegative = uiDriver::picture(edit);
    edit.SetWindowText("1234567890123456.000");
    EXPECT_NE(uiDriver::picture(edit), focusedNegative);
}

TEST_F(InputTest, TabSelectsTheWholeTextWithTheStartInView) {
    item(21).SetWindowText("-1234567890123456.000");
    uiDriver::focus(item(20));
    uiDriver::pressKey(dialog, Key::tab);
    ASSERT_EQ(uiDriver::focusedControl(dialog), &item(21));
    int start = -1, end = -1;
    item(21).GetSel(start, end);
    EXPECT_EQ(start, 0);
    // The text has 21 characters: the sign, 16 digits, the point and three decimals.
    EXPECT_EQ(end, 21);
}

TEST_F(InputTest, SelectionOfAnEditField) {
    CWnd& edit = item(20);
    edit.SetWindowText("abcdef");
    struct Case {
        int start, end, gotStart, gotEnd;
    };
    // An end of -1 means the end of the text, here 6, and 99 is cut to 6 as well. A reversed pair
    // is not swapped: 5..2 collapses to a caret at 2.
    for (const Case c : {Case{1, 3, 1, 3}, Case{0, -1, 0, 6}, Case{4, 4, 4, 4}, Case{2, 99, 2, 6},
                         Case{5, 2, 2, 2}}) {
        edit.SetSel(c.start, c.end);
        int start = -1, end = -1;
        edit.GetSel(start, end);
        EXPECT_EQ(std::make_pair(start, end), std::make_pair(c.gotStart, c.gotEnd))
            << c.start << ".." << c.end;
    }
    int start = -1, end = -1;
    // A button has no selection, yet both outputs are written: they start at -1 and come back as
    // 0.
    item(10).GetSel(start, end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(0, 0));

    // Positions count characters, not UTF-8 bytes.
    edit.SetWindowText("Citt\xc3\xa0");
    // The last letter takes two bytes, so this text is six bytes long but counts as five
    // characters.
    EXPECT_EQ(edit.GetWindowTextLength(), 5);
    edit.SetSel(0, -1);
    edit.GetSel(start, end);
    EXPECT_EQ(end, 5);
}

TEST_F(InputTest, HighlightTintsTheFieldAndComesOff) {
    CWnd& edit = item(20);
    edit.SetWindowText("7");
    const uiDriver::Picture plain = uiDriver::picture(edit);
    edit.SetHighlight(true);
    EXPECT_TRUE(edit.IsHighlighted());
    EXPECT_NE(uiDriver::picture(edit), plain);
    edit.SetHighlight(false);
    EXPECT_FALSE(edit.IsHighlighted());
    EXPECT_EQ(uiDriver::picture(edit), plain);
    // Highlighting a button has no effect, and the flag stays false too.
    item(10).SetHighlight(true);
    EXPECT_FALSE(item(10).IsHighlighted());
}

} // namespace

} // namespace ombrive
