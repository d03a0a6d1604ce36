#pragma once

#include "platform/CDialog.h"

#include <optional>
#include <string>

namespace ombrive {

// The small modal dialog before a run to convergence, from the template
// "UNTIL": the tolerance and the most presses, each typed as text with '.'
// for decimals. "OK" takes them only when both are sound (a tolerance
// above 0, a whole number of presses from 1 on); otherwise a message says
// what is wrong and the dialog stays.
class CUntilDialog : public CDialog {
  public:
    enum : int { idExplanation = 1100, idTolerance = 1101, idMaxPresses = 1102 };

    struct Limits {
        double tolerance = 0.0;
        int maxPresses = 0;
    };

    CUntilDialog(CWnd* parent, std::string title, std::string explanation, Limits initial);

    // The limits the user confirmed; nothing when the dialog was cancelled.
    std::optional<Limits> ask();

    // The text a tolerance is shown with at first: the shortest that reads
    // back to it ("0.0001", "1e-06").
    static std::string toleranceText(double tolerance);
    // A tolerance or a number of presses read from the user's text; nothing
    // when the text is not wholly one, or out of range.
    static std::optional<double> readTolerance(const std::string& text);
    static std::optional<int> readMaxPresses(const std::string& text);

  protected:
    bool OnInitDialog() override;
    void OnOK() override;

  private:
    std::string title;
    std::string explanation;
    Limits initial;
    std::optional<Limits> confirmed;
};

} // namespace ombrive
