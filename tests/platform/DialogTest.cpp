/*
 * Exercises dialogs through the toolkit layer: creation and layout, command and scroll
 * notifications, modal runs, the wait cursor and the message loop. Most tests share a fixture that
 * opens the sample dialog, drive it with simulated input from uiDriver, and compare what the
 * RecordingDialog wrote into its hooks list, where order matters. A handler set as onCommand runs
 * during the notification, and its result decides whether the base class still acts. Where a
 * message box or modal dialog would open, a ScriptedDialogs object must exist and hold its answer
 * beforehand, since the call does not return until the dialog has ended.
 */
#include "base/InternalError.h"
#include "matrix/Matrix.h"
#include "platform/CWinApp.h"
#include "platform/Cursor.h"
#include "platform/MessageBox.h"
#include "platform/ScriptedDialogs.h"
#include "platform/UiDriver.h"
#include "tests/platform/RecordingDialog.h"

#include <gtest/gtest.h>

#include <new>

namespace ombrive {

namespace {

using uiDriver::ScrollAction;

class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sample = sampleTemplate();
        ASSERT_TRUE(dialog.Create(sample));
        uiDriver::processEvents();
        // Creating the window and processing the pending events can already record hooks. They are
        // dropped last, so that exact comparisons of the list see just what the test itself
        // causes; clearing before processEvents would let late start-up events in.
        dialog.hooks.clear();
    }
    CWnd& item(int id) {
        CWnd* found = dialog.GetDlgItem(id);
        EXPECT_NE(found, nullptr) << id;
        return *found;
    }

    DialogTemplate sample;
    RecordingDialog dialog;
};

TEST_F(DialogTest, ChildWalkFollowsTemplateOrder) {
    std::vector<int> ids;
    std::vector<std::string> texts;
    for (CWnd* child = dialog.GetTopWindow(); child; child = child->GetNextWindow()) {
        ids.push_back(child->GetDlgCtrlID());
        // The argument limits the length: the caption "Prova" would come back as "Pro", and the
        // fields without text give empty strings.
        texts.push_back(child->GetWindowText(3));
        EXPECT_EQ(child->GetParent(), &dialog);
    }
    EXPECT_EQ(ids, (std::vector<int>{-1, 10, 20, 21, 30, 40, 41}));
    EXPECT_EQ(texts, (std::vector<std::string>{"Eti", "Pri", "", "", "Sec", "", ""}));
    EXPECT_EQ(dialog.GetDlgItem(99), nullptr);
    EXPECT_EQ(dialog.GetWindowText(), "Prova");
}

TEST_F(DialogTest, DialogUnitsFollowTheFontBaseUnits) {
    // The label is 4 x 8 units: one average character wide, one line high.
    const uiDriver::PixelRect unit = uiDriver::geometry(*dialog.GetTopWindow());
    ASSERT_GT(unit.width, 0);
    ASSERT_GT(unit.height, 0);
    auto across = [&](int units) { return (units * unit.width + 2) / 4; };
    auto down = [&](int units) { return (units * unit.height + 4) / 8; };
    const uiDriver::PixelRect edit = uiDriver::geometry(item(21));
    EXPECT_EQ(edit.x, across(64));
    EXPECT_EQ(edit.y, down(40));
    EXPECT_EQ(edit.width, across(40));
    EXPECT_EQ(edit.height, down(12));
    const uiDriver::PixelRect client = uiDriver::geometry(dialog);
    EXPECT_EQ(client.width, across(200));
    EXPECT_EQ(client.height, down(120));
}

TEST_F(DialogTest, InitialFocusIsTheFirstTabStop) {
    // The label comes before control 10 in the template but takes no focus, so the button gets it.
    EXPECT_EQ(uiDriver::focusedControl(dialog), &item(10));
    EXPECT_TRUE(dialog.IsWindowVisible());
    EXPECT_EQ(dialog.initCalls, 1);
}

TEST(DialogInit, RunsBeforeTheWindowShowsAndMayKeepTheFocus) {
    RecordingDialog d;
    bool visibleDuringInit = true;
    d.onInit = [&](RecordingDialog& self) {
        visibleDuringInit = self.IsWindowVisible();
        self.GetDlgItem(21)->SetFocus();
        self.SetDlgItemText(20, "scritto");
    };
    // With false returned from the init hook, the focus set there on 21 survives; otherwise it
    // would go to the first tab stop, control 10.
    d.initReturns = false;
    const DialogTemplate t = sampleTemplate();
    ASSERT_TRUE(d.Create(t));
    uiDriver::processEvents();
    EXPECT_FALSE(visibleDuringInit);
    EXPECT_EQ(uiDriver::focusedControl(d), d.GetDlgItem(21));
    EXPECT_EQ(d.GetDlgItemText(20), "scritto");
    EXPECT_FALSE(d.Create(t)) << "a second window for the same dialog";
}

TEST_F(DialogTest, ButtonClickSendsItsIdOnlyWhenEnabled) {
    uiDriver::click(item(30));
    EXPECT_EQ(dialog.commandsOf(30), (std::vector<Hook>{{Hook::command, 30, BN_CLICKED}}));
    // The return value tells whether the window was disabled before the call, so switching off an
    // enabled button gives false.
    EXPECT_FALSE(item(30).EnableWindow(false));
    EXPECT_FALSE(item(30).IsWindowEnabled());
    uiDriver::click(item(30));
    EXPECT_EQ(dialog.commandsOf(30).size(), 1u);
    EXPECT_TRUE(item(30).EnableWindow(true)) << "reports that it was disabled";
}

// The toolkit's allocation failure: a command that runs out of memory shows
// the out-of-memory message, and the dialog goes on taking commands.
TEST_F(DialogTest, CommandOutOfMemoryShowsTheMessageAndTheDialogGoesOn) {
    // The answer is queued before the click because the message box opens and closes inside it.
    ScriptedDialogs script;
    script.answerMessageBox(IDOK);
    dialog.onCommand = [](int id, int) {
        if (id == 30)
            throw std::bad_alloc();
        return false;
    };
    uiDriver::click(item(30));
    ASSERT_EQ(script.messageBoxes().size(), 1u);
    EXPECT_EQ(script.messageBoxes()[0].text, outOfMemoryMessage());
    EXPECT_EQ(script.messageBoxes()[0].caption, "Errore");
    EXPECT_EQ(script.messageBoxes()[0].owner, &dialog);
    // Control 10 does not throw, so a recorded command here shows that the earlier exception left
    // the dispatch working.
    uiDriver::click(item(10));
    EXPECT_EQ(dialog.commandsOf(10).size(), 1u);
    EXPECT_EQ(script.unexpected(), 0);
}

TEST_F(DialogTest, EveryTypedCharacterIsAChange) {
    uiDriver::typeText(item(20), "0.25");
    std::vector<Hook> changes;
    // Control 20 can also report focus changes with the same id, so the code has to be checked
    // before counting. "0.25" has four characters and therefore gives four changes.
    for (const Hook& h : dialog.commandsOf(20))
        if (h.second == EN_CHANGE)
            changes.push_back(h);
    EXPECT_EQ(changes.size(), 4u);
    EXPECT_EQ(dialog.GetDlgItemText(20), "0.25");
    EXPECT_EQ(dialog.GetDlgItemText(20, 2), "0.");
}

TEST_F(DialogTest, ProgramWritesAreChangesDeliveredAtOnce) {
    std::vector<std::string> seen;
    dialog.onCommand = [&](int id, int code) {
        if (id == 20 && code == EN_CHANGE)
            seen.push_back(dialog.GetDlgItemText(20));
        return false;
    };
    dialog.SetDlgItemText(20, "1.000000");
    // No events are processed between the write and this check, so a notification that was merely
    // queued would fail it.
    ASSERT_EQ(seen, (std::vector<std::string>{"1.000000"})) << "before SetDlgItemText returns";
    dialog.SetDlgItemText(20, "1.000000");
    EXPECT_EQ(seen.size(), 2u) << "the same text again still notifies";
    dialog.SetDlgItemText(10, "Nuovo");
    EXPECT_EQ(dialog.commandsOf(10).size(), 0u) << "a button caption is no change";
    EXPECT_EQ(item(10).GetWindowText(), "Nuovo");
}

TEST_F(DialogTest, FocusChangesOfEditFieldsAreNotified) {
    uiDriver::focus(item(20));
    uiDriver::focus(item(21));
    uiDriver::focus(item(30));
    std::vector<Hook> edits;
    // Other controls are filtered out: the focus starts on button 10 and ends on button 30, and
    // what is compared is the pairing of the two edit fields. The field losing the focus must
    // report before the one gaining it.
    for (const Hook& h : dialog.hooks)
        if (h.first == 20 || h.first == 21)
            edits.push_back(h);
    EXPECT_EQ(edits, (std::vector<Hook>{{Hook::command, 20, EN_SETFOCUS},
                                        {Hook::command, 20, EN_KILLFOCUS},
                                        {Hook::command, 21, EN_SETFOCUS},
                                        {Hook::command, 21, EN_KILLFOCUS}}));
    EXPECT_EQ(CWnd::GetFocus(), &item(30));
}

struct KeyCase {
    uiDriver::Key key;
    int command;
};

class DialogKeys : public DialogTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeys, EnterAndEscapeAreTheStandardCommands) {
    uiDriver::focus(item(20));
    // Focusing the field has just recorded its own EN_SETFOCUS, which would otherwise be the front
    // entry checked below.
    dialog.hooks.clear();
    uiDriver::pressKey(dialog, GetParam().key);
    ASSERT_FALSE(dialog.hooks.empty());
    EXPECT_EQ(dialog.hooks.front(), (Hook{Hook::command, GetParam().command, BN_CLICKED}));
    EXPECT_FALSE(dialog.IsWindowVisible()) << "the base ends the dialog";
}

INSTANTIATE_TEST_SUITE_P(Keys, DialogKeys,
                         ::testing::Values(KeyCase{uiDriver::Key::enter, IDOK},
                                           KeyCase{uiDriver::Key::escape, IDCANCEL}));

TEST_F(DialogTest, CloseBoxCallsOnCloseWhichCancels) {
    uiDriver::closeWindow(dialog);
    // Stops the test before the two indexed reads if the list is too short.
    ASSERT_GE(dialog.hooks.size(), 2u);
    EXPECT_EQ(dialog.hooks[0], (Hook{Hook::close, 0, 0}));
    // The close hook comes first and its default turns into an ordinary cancel command, so a
    // dialog that handles IDCANCEL also sees the close box.
    EXPECT_EQ(dialog.hooks[1], (Hook{Hook::command, IDCANCEL, BN_CLICKED}));
    EXPECT_FALSE(dialog.IsWindowVisible());
    EXPECT_TRUE(dialog.hasWindow()) << "a modeless window only hides";
}

TEST_F(DialogTest, HandledEnterKeepsTheDialog) {
    // Returning true marks the command as handled, which keeps the base class from ending the
    // dialog.
    dialog.onCommand = [](int id, int) { return id == IDOK || id == IDCANCEL; };
    uiDriver::pressKey(dialog, uiDriver::Key::enter);
    uiDriver::pressKey(dialog, uiDriver::Key::escape);
    EXPECT_TRUE(dialog.IsWindowVisible());
}

struct ScrollCase {
    ScrollAction action;
    int code;
};

class ScrollCodes : public DialogTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(ScrollCodes, EachActionHasItsCodeThenEndScroll) {
    // Control 40 is the horizontal bar and 41 the vertical one; the same action must give the same
    // code from both, differing just in the kind of hook.
    for (int id : {40, 41}) {
        CWnd& bar = item(id);
        bar.SetScrollRange(0, 20);
        bar.SetScrollPos(5);
        dialog.hooks.clear();
        // Keeps the recording dialog from moving the thumb in response, so the position stays at 5
        // in both notifications and afterwards.
        dialog.ownScrollHandling = false;
        uiDriver::scroll(bar, GetParam().action);
        const Hook::Kind kind = id == 40 ? Hook::hscroll : Hook::vscroll;
        EXPECT_EQ(dialog.hooks,
                  (std::vector<Hook>{{kind, GetParam().code, 5}, {kind, SB_ENDSCROLL, 5}}));
        EXPECT_EQ(bar.GetScrollPos(), 5) << "the bar moves only when the program moves it";
    }
}

INSTANTIATE_TEST_SUITE_P(Actions, ScrollCodes,
                         ::testing::Values(ScrollCase{ScrollAction::lineUp, SB_LINEUP},
                                           ScrollCase{ScrollAction::lineDown, SB_LINEDOWN},
                                           ScrollCase{ScrollAction::pageUp, SB_PAGEUP},
                                           ScrollCase{ScrollAction::pageDown, SB_PAGEDOWN},
                                           ScrollCase{ScrollAction::toStart, SB_TOP},
                                           ScrollCase{ScrollAction::toEnd, SB_BOTTOM}));

TEST_F(DialogTest, ThumbDragTracksThenReportsTheReleasePosition) {
    CWnd& bar = item(41);
    bar.SetScrollRange(0, 21);
    // Here the dialog still handles scrolling itself, so the thumb follows to 13. The range ends
    // at 21, which leaves 13 well inside it and rules out clamping as the reason for the value.
    uiDriver::dragThumb(bar, 13);
    EXPECT_EQ(dialog.hooks, (std::vector<Hook>{{Hook::vscroll, SB_THUMBTRACK, 13},
                                               {Hook::vscroll, SB_THUMBPOSITION, 13},
                                               {Hook::vscroll, SB_ENDSCROLL, 13}}));
    EXPECT_EQ(bar.GetScrollPos(), 13);

    dialog.ownScrollHandling = false;
    uiDriver::dragThumb(bar, 2);
    EXPECT_EQ(bar.GetScrollPos(), 13) << "ignored: the thumb goes back";
}

TEST_F(DialogTest, ScrollRangeAndPositionAreClamped) {
    CWnd& bar = item(40);
    bar.SetScrollRange(0, 4);
    // The call returns the previous position, 0, while the requested 9 is cut to the upper limit
    // 4.
    EXPECT_EQ(bar.SetScrollPos(9), 0);
    EXPECT_EQ(bar.GetScrollPos(), 4);
    int low = -1, high = -1;
    bar.GetScrollRange(low, high);
    EXPECT_EQ(std::make_pair(low, high), std::make_pair(0, 4));
    // Narrowing the range also moves the thumb: 4 lies beyond the new limit, so it becomes 2.
    bar.SetScrollRange(0, 2);
    EXPECT_EQ(bar.GetScrollPos(), 2);
    EXPECT_EQ(item(20).GetScrollPos(), 0) << "not a scroll bar";
}

// A dialog for DoModal on the sample template, which is not one of the
// program's templates: a derived class that creates its window itself.
class ModalSample : public RecordingDialog {
  public:
    explicit ModalSample(CWnd* parent) : RecordingDialog("MATRIXEDITOR", parent) {}
};

TEST_F(DialogTest, ModalRunDisablesTheParentAndReturnsTheResult) {
    ScriptedDialogs script;
    bool parentEnabledMeanwhile = true;
    std::string captionMeanwhile;
    // The callback runs inside DoModal while the modal window is up. What it sees is stored in
    // locals, because by the time DoModal returns the parent is enabled again and the window is
    // gone.
    script.onNextModal([&](CDialog& modal) {
        parentEnabledMeanwhile = dialog.IsWindowEnabled();
        captionMeanwhile = modal.GetWindowText();
        modal.EndDialog(42);
    });
    ModalSample modal(&dialog);
    EXPECT_EQ(modal.DoModal(), 42);
    EXPECT_FALSE(parentEnabledMeanwhile);
    EXPECT_EQ(captionMeanwhile, "Dialog Title");
    EXPECT_TRUE(dialog.IsWindowEnabled());
    EXPECT_FALSE(modal.hasWindow());
    EXPECT_EQ(modal.GetDlgItem(1), nullptr) << "the window is gone after the run";
    EXPECT_EQ(script.unexpected(), 0);
}

TEST_F(DialogTest, ModalDialogsNest) {
    ScriptedDialogs script;
    std::vector<std::string> order;
    ModalSample outer(&dialog);
    // The callbacks nest like the dialogs. outer.DoModal runs the first one, which calls
    // inner.DoModal, which runs the second; that one clicks OK and unwinds to the first, and
    // Escape then ends the outer dialog.
    script.onNextModal([&](CDialog& first) {
        order.push_back("outer up");
        ModalSample inner(&first);
        // Queued from inside the first callback, and it must happen before inner.DoModal, or the
        // inner dialog would count as unscripted and be cancelled.
        script.onNextModal([&](CDialog& second) {
            order.push_back(first.IsWindowEnabled() ? "outer enabled" : "outer disabled");
            uiDriver::click(*second.GetDlgItem(IDOK));
        });
        // IDOK is 1, hence "inner 1" in the expected list.
        order.push_back("inner " + std::to_string(inner.DoModal()));
        order.push_back(first.IsWindowEnabled() ? "outer enabled" : "outer disabled");
        uiDriver::pressKey(first, uiDriver::Key::escape);
    });
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    EXPECT_EQ(order,
              (std::vector<std::string>{"outer up", "outer disabled", "inner 1", "outer enabled"}));
}

TEST_F(DialogTest, UnscriptedModalIsCancelledAndCounted) {
    ScriptedDialogs script;
    ModalSample modal(&dialog);
    // Nothing was queued, so the script cancels the dialog instead of letting the test hang, and
    // records the surprise in its counter.
    EXPECT_EQ(modal.DoModal(), IDCANCEL);
    EXPECT_EQ(script.unexpected(), 1);
}

TEST(ModalDialog, MissingTemplateFailsAtOnce) {
    ScriptedDialogs script;
    CDialog missing("NO SUCH TEMPLATE");
    // A missing template gives -1 before any modal run starts, so the script has nothing to cancel
    // and its counter stays at 0. The value also differs from IDCANCEL, which lets a caller tell
    // failure from cancellation.
    EXPECT_EQ(missing.DoModal(), -1);
    EXPECT_EQ(script.unexpected(), 0);
}

TEST(WaitCursor, WaitThenArrow) {
    ScriptedDialogs script;
    {
        // The cursor is tied to this scope: construction sets the wait shape and leaving the block
        // brings the arrow back, which makes exactly two changes.
        CWaitCursor wait;
        EXPECT_EQ(GetCursor(), StandardCursor::wait);
    }
    EXPECT_EQ(GetCursor(), StandardCursor::arrow);
    EXPECT_EQ(script.cursorChanges(),
              (std::vector<StandardCursor>{StandardCursor::wait, StandardCursor::arrow}));
}

class QuitApp : public CWinApp {
  public:
    bool InitInstance() override { return true; }
};

TEST(MessageLoop, QuitPostedBeforeTheLoopStillEndsIt) {
    ensureToolkit();
    QuitApp app;
    // The quit request has to be kept until a loop starts. Running a second round with 0 shows
    // that the first loop consumed its request and that the 3 does not linger.
    PostQuitMessage(3);
    EXPECT_EQ(uiDriver::runMessageLoop(app), 3);
    PostQuitMessage(0);
    EXPECT_EQ(uiDriver::runMessageLoop(app), 0);
}

} // namespace

} // namespace ombrive
