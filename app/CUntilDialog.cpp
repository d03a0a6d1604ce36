/*
 * Asks for the two limits of a run, a tolerance and a most number of presses, and hands them back
 * only when both texts read as sound values. ask() shows the dialog, OnOK() checks the fields and
 * fills confirmed, and ask() returns that. The two readers are static and need no window.
 */
#include "app/CUntilDialog.h"

#include "base/NumberText.h"
#include "platform/MessageBox.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace ombrive {

namespace {

constexpr int mostPresses = 1000000;

// The result is a view into the caller's text and must not outlive it.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

CUntilDialog::CUntilDialog(CWnd* parent, std::string caption, std::string text, Limits start)
    : CDialog("UNTIL", parent), title(std::move(caption)), explanation(std::move(text)),
      initial(start) {}

std::optional<CUntilDialog::Limits> CUntilDialog::ask() {
    // Without this, cancelling a second ask() would return the limits confirmed in the first.
    confirmed.reset();
    DoModal();
    return confirmed;
}

bool CUntilDialog::OnInitDialog() {
    SetWindowText(title);
    SetDlgItemText(idExplanation, explanation);
    SetDlgItemText(idTolerance, toleranceText(initial.tolerance));
    SetDlgItemText(idMaxPresses, std::to_string(initial.maxPresses));
    return true;
}

void CUntilDialog::OnOK() {
    // The tolerance is checked first and each failure returns at once, so one message shows at a
    // time and the focus lands on the field it is about.
    const std::optional<double> tolerance = readTolerance(GetDlgItemText(idTolerance));
    if (!tolerance) {
        MessageBox(this,
                   "La tolleranza deve essere un numero maggiore di zero, scritto con il punto "
                   "(per esempio 0.0001 o 1e-6).",
                   "Errore", MB_OK | MB_ICONEXCLAMATION);
        GetDlgItem(idTolerance)->SetFocus();
        return;
    }
    const std::optional<int> presses = readMaxPresses(GetDlgItemText(idMaxPresses));
    if (!presses) {
        MessageBox(this,
                   "Il massimo di pressioni deve essere un numero intero da 1 a " +
                       std::to_string(mostPresses) + ".",
                   "Errore", MB_OK | MB_ICONEXCLAMATION);
        GetDlgItem(idMaxPresses)->SetFocus();
        return;
    }
    confirmed = Limits{*tolerance, *presses};
    EndDialog(IDOK);
}

std::string CUntilDialog::toleranceText(double tolerance) {
    char text[32];
    const auto written =
        std::to_chars(text, text + sizeof text, tolerance, std::chars_format::general);
    // to_chars writes no terminating zero, so the string is cut at the pointer it returns.
    return std::string(text, written.ptr);
}

std::optional<double> CUntilDialog::readTolerance(const std::string& text) {
    const std::string_view number = trimmed(text);
    std::size_t consumed = 0;
    const double value = parseLeadingNumber(number, &consumed);
    // The whole text must be used up, which refuses "0.001x"; the test !(value > 0.0) turns away
    // zero and negative numbers.
    if (consumed == 0 || consumed != number.size() || !std::isfinite(value) || !(value > 0.0))
        return std::nullopt;
    return value;
}

std::optional<int> CUntilDialog::readMaxPresses(const std::string& text) {
    const std::string_view number = trimmed(text);
    int value = 0;
    // Stops at the first character that is no digit, so "12.5" ends early and is refused;
    // "3000000000" does not fit an int and sets error.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || error != std::errc() || end != number.data() + number.size() ||
        value < 1 || value > mostPresses)
        return std::nullopt;
    return value;
}

} // namespace ombrive
