/*
 * Checks the two modal windows of a long run: one asks for a tolerance and a limit of presses, the
 * other shows progress while a job works and can cancel it. Opening either blocks the test until
 * the window closes, so the user's part is handed to the script beforehand as a step and acts from
 * inside the modal loop. The job reports through RunProgress and looks there for a cancel request.
 * What the step sees is kept in locals of the test and compared after the call returns.
 */
#include "app/CProgressDialog.h"
#include "app/CUntilDialog.h"
#include "tests/app/MainDialogFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <thread>

namespace ombrive {

namespace {

using namespace std::chrono_literals;

struct LimitText {
    const char* text;
    bool accepted;
};

// Refused text gives an empty optional. Blanks around the number are allowed, but not other
// characters after it, as in "0.1x". Zero and negative values are refused, and so is "1e999",
// which is beyond the range of a double.
TEST(UntilLimits, ToleranceIsAPositiveNumberWrittenWithAPoint) {
    // Only the first entry names its type: the list's element type is deduced from it, and the
    // bare braces after it convert to that.
    for (const LimitText c : {LimitText{"0.001", true},
                              {"1e-6", true},
                              {" 0.5 ", true},
                              {"2", true},
                              {"0", false},
                              {"-1e-3", false},
                              {"1,5", false},
                              {"abc", false},
                              {"", false},
                              {"0.1x", false},
                              {"1e999", false}})
        EXPECT_EQ(CUntilDialog::readTolerance(c.text).has_value(), c.accepted)
            << "'" << c.text << "'";
    EXPECT_EQ(CUntilDialog::readTolerance("1e-6"), 1e-6);
    // Small values switch to exponent form as with printf's %g: 0.000001 becomes "1e-06", while
    // 0.0001 is still written out.
    EXPECT_EQ(CUntilDialog::toleranceText(1e-6), "1e-06");
    EXPECT_EQ(CUntilDialog::toleranceText(0.0001), "0.0001");
}

// The accepted range is 1 to 1000000 with both ends included; 0 and 1000001 lie just outside it.
TEST(UntilLimits, MaxPressesIsAWholeNumberFromOne) {
    for (const LimitText c : {LimitText{"1", true},
                              {"100", true},
                              {" 250 ", true},
                              {"1000000", true},
                              {"0", false},
                              {"-5", false},
                              {"2.5", false},
                              {"1000001", false},
                              {"", false},
                              {"10 presses", false}})
        EXPECT_EQ(CUntilDialog::readMaxPresses(c.text).has_value(), c.accepted)
            << "'" << c.text << "'";
}

class UntilDialogTest : public MainDialogTest {
  protected:
    // The step is registered first because ask() does not return while the dialog is open. The
    // step has to close the dialog itself; an empty result means it was cancelled.
    std::optional<CUntilDialog::Limits> ask(std::function<void(CDialog&)> step) {
        script.onNextModal(std::move(step));
        CUntilDialog until(dialog.get(), "Simula fino a convergenza", "Spiegazione", {1e-4, 100});
        return until.ask();
    }
};

TEST_F(UntilDialogTest, ShowsTheLimitsAndReturnsWhatWasTyped) {
    const auto limits = ask([](CDialog& d) {
        // Non-fatal checks on purpose: an ASSERT would leave only this lambda, with the dialog
        // still open.
        EXPECT_EQ(d.GetWindowText(), "Simula fino a convergenza");
        EXPECT_EQ(d.GetDlgItemText(CUntilDialog::idExplanation), "Spiegazione");
        EXPECT_EQ(d.GetDlgItemText(CUntilDialog::idTolerance), "0.0001");
        EXPECT_EQ(d.GetDlgItemText(CUntilDialog::idMaxPresses), "100");
        // The boxes open filled with the limits passed in, so each is cleared before the new text
        // is typed.
        uiDriver::clearText(*d.GetDlgItem(CUntilDialog::idTolerance));
        uiDriver::typeText(*d.GetDlgItem(CUntilDialog::idTolerance), "1e-7");
        uiDriver::clearText(*d.GetDlgItem(CUntilDialog::idMaxPresses));
        uiDriver::typeText(*d.GetDlgItem(CUntilDialog::idMaxPresses), "40");
        uiDriver::pressKey(d, uiDriver::Key::enter);
    });
    ASSERT_TRUE(limits.has_value());
    EXPECT_EQ(limits->tolerance, 1e-7);
    EXPECT_EQ(limits->maxPresses, 40);
    EXPECT_EQ(script.unexpected(), 0);
}

TEST_F(UntilDialogTest, AnUnsoundValueIsReportedAndTheDialogStays) {
    bool stayed = false;
    // Queued ahead, since the click on OK below opens the error box and waits for its answer.
    script.answerMessageBox(IDOK);
    const auto limits = ask([&](CDialog& d) {
        uiDriver::clearText(*d.GetDlgItem(CUntilDialog::idTolerance));
        uiDriver::typeText(*d.GetDlgItem(CUntilDialog::idTolerance), "0,001");
        uiDriver::click(*d.GetDlgItem(IDOK));
        stayed = d.IsWindowVisible();
        // OK was refused, so Cancel is what lets ask() return, and it yields no limits.
        uiDriver::click(*d.GetDlgItem(IDCANCEL));
    });
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(limits.has_value());
    ASSERT_EQ(script.messageBoxes().size(), 1u);
    EXPECT_NE(script.messageBoxes()[0].text.find("tolleranza"), std::string::npos);
}

TEST_F(UntilDialogTest, EscapeCancels) {
    EXPECT_FALSE(ask([](CDialog& d) { uiDriver::pressKey(d, uiDriver::Key::escape); }).has_value());
}

// A job of "presses" that each take a few milliseconds.
struct CountingJob {
    // Atomic, so the test may read it whichever thread the job counts on.
    std::atomic<int> done{0};
    int limit = 0;
    void operator()(RunProgress& progress) {
        // Cancellation is looked at only between presses, so a press once begun is finished,
        // counted and published.
        while (done.load() < limit && !progress.cancelRequested()) {
            std::this_thread::sleep_for(3ms);
            const int k = done.load() + 1;
            done.store(k);
            // Published after the count is stored, so a number shown in the window is never ahead
            // of done. The third press publishes {3, "1e-3", "0.100"}.
            progress.publish({k, "1e-" + std::to_string(k), "0.100"});
        }
    }
};

TEST_F(MainDialogTest, ProgressWindowRunsTheJobToItsEndWhileItsOwnerWaits) {
    CountingJob job;
    job.limit = 12;
    bool ownerDisabled = false;
    std::string lastLine;
    Poll poll;
    script.onNextModal([&](CDialog& progress) {
        ownerDisabled = !dialog->IsWindowEnabled();
        EXPECT_EQ(progress.GetWindowText(), "Prova");
        EXPECT_EQ(progress.GetDlgItemText(CProgressDialog::idChangeLabel), "Variazione:");
        poll.until([&] {
            // The line is read only while the window exists; after it closes, lastLine keeps the
            // last text seen.
            if (progress.hasWindow())
                lastLine = progress.GetDlgItemText(CProgressDialog::idPressLine);
            return !progress.hasWindow();
        });
    });
    // std::ref is needed because the atomic makes the job uncopyable, and it lets the test read
    // the same job afterwards. The 12 must match job.limit.
    CProgressDialog window(dialog.get(), {"Prova"}, 12, std::ref(job));
    window.run();
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(dialog->IsWindowEnabled());
    EXPECT_EQ(job.done.load(), 12);
    EXPECT_EQ(lastLine.rfind("Pressione ", 0), 0u) << lastLine;
    EXPECT_EQ(script.unexpected(), 0);
}

TEST_F(MainDialogTest, AnnullaStopsTheJobBetweenTwoPresses) {
    CountingJob job;
    // At 3 ms or more a press this would take at least 300 seconds, so the job cannot end by
    // itself before the cancel.
    job.limit = 100000;
    int shownWhenCancelled = 0;
    bool cancelDisabled = false;
    Poll poll;
    script.onNextModal([&](CDialog& progress) {
        poll.until([&] {
            CWnd* bar = progress.GetDlgItem(CProgressDialog::idBar);
            // Returning false polls again, until at least three presses are on show.
            if (bar->GetProgressPos() < 3)
                return false;
            shownWhenCancelled = bar->GetProgressPos();
            EXPECT_EQ(progress.GetDlgItemText(CProgressDialog::idPressLine),
                      CProgressDialog::stepLine("Pressione", shownWhenCancelled, 100000));
            uiDriver::click(*progress.GetDlgItem(IDCANCEL));
            // Read straight after the click, in the same poll, so it shows that the button is
            // disabled at once.
            cancelDisabled = !progress.GetDlgItem(IDCANCEL)->IsWindowEnabled();
            return true;
        });
    });
    CProgressDialog window(dialog.get(), {"Prova"}, 100000, std::ref(job));
    window.run();
    EXPECT_TRUE(cancelDisabled);
    // Further presses may finish between the reading of the bar and the stop, hence "at least" and
    // not "equal".
    EXPECT_GE(job.done.load(), shownWhenCancelled);
    EXPECT_LT(job.done.load(), 100000);
}

TEST_F(MainDialogTest, WhatTheJobThrowsComesBackOnTheCallersThread) {
    // The step does nothing: the window must close by itself when the job throws.
    script.onNextModal([](CDialog&) {});
    CProgressDialog window(dialog.get(), {"Prova"}, 10, [](RunProgress& progress) {
        progress.publish({1, "1e-1", "0.100"});
        throw std::bad_alloc();
    });
    EXPECT_THROW(window.run(), std::bad_alloc);
    // The owner must be enabled again on the exception path too, or the program could no longer be
    // used.
    EXPECT_TRUE(dialog->IsWindowEnabled());
}

TEST(ElapsedText, MinutesAndSecondsThenHours) {
    EXPECT_EQ(CProgressDialog::elapsedText(0s), "00:00");
    // 65.9 seconds show as 01:05: the fraction is dropped, not rounded. Below, 3725 is 3600 + 2 *
    // 60 + 5, and the hour is not padded.
    EXPECT_EQ(CProgressDialog::elapsedText(65900ms), "01:05");
    EXPECT_EQ(CProgressDialog::elapsedText(3725s), "1:02:05");
}

} // namespace

} // namespace ombrive
