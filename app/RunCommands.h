#pragma once

#include "app/CUntilDialog.h"
#include "app/RunProgress.h"
#include "model/ModelRuns.h"
#include "session/RunTexts.h"

#include <optional>
#include <string>
#include <vector>

namespace ombrive {

class CWnd;

// The runs of the menu "Modello": the presses run on a worker thread under
// the progress window, whose owner takes no input meanwhile, so the state is
// never touched by two threads at once and always holds whole presses.
// Every press (every evaluation of the fit) is appended to the history.

// What the menu says about a run to convergence of one button.
struct UntilCommand {
    PressKind kind;
    const char* title;       // the window captions
    const char* explanation; // what the tolerance bounds, in three lines
    const char* changeLabel; // what stands beside the change's figure in the progress window
    double tolerance;        // the tolerance proposed at first
};

const UntilCommand& untilCommand(PressKind kind);

struct UntilResult {
    PressKind kind = PressKind::simulate;
    bool ran = false; // false: the limits dialog was cancelled
    CUntilDialog::Limits limits;
    RunOutcome outcome;
    std::optional<PressRecord> last; // the last whole press, if any
};

// Asks the tolerance and the most presses (starting from `remembered`,
// which then keeps what was confirmed), then runs the presses.
UntilResult runUntil(CWnd* owner, ModelState& state, PressKind kind,
                     CUntilDialog::Limits& remembered, std::vector<PressRecord>& history);

// Finds beta with the fit's default limits; each evaluation shows in the
// progress window.
BetaFit runFitBeta(CWnd* owner, ModelState& state, std::vector<PressRecord>& history);

// What the program says at the end, and with which icon.
struct RunMessage {
    std::string text;
    unsigned style = 0;
};
RunMessage untilMessage(const UntilResult& result);
RunMessage fitMessage(const BetaFit& fit);
// What a single press of a button must say: a press stopped before it made
// a value non-finite, or float totals that lost digits. Nothing otherwise.
std::optional<RunMessage> pressMessage(const PressRecord& record);

// The figures of a press as the progress window shows them.
RunProgress::Figures pressFigures(const PressRecord& record);

} // namespace ombrive
