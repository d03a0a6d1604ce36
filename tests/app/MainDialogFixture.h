#pragma once

#include "app/CMainDialog.h"
#include "platform/ScriptedDialogs.h"
#include "platform/UiDriver.h"

#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace ombrive {

// The main dialog on the worked example's study area, with every message
// box and file dialog answered by the script.
class MainDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        writeExampleArea(area);
        dialog = std::make_unique<CMainDialog>(area.path());
        uiDriver::processEvents();
    }

    CWnd& item(int id) {
        CWnd* found = dialog->GetDlgItem(id);
        if (!found)
            ADD_FAILURE() << "no control " << id;
        return *found;
    }
    void click(int id) { uiDriver::click(item(id)); }
    void typeBeta(const std::string& text) {
        uiDriver::clearText(item(CMainDialog::idBeta));
        uiDriver::typeText(item(CMainDialog::idBeta), text);
    }
    std::string text(int id) { return dialog->GetDlgItemText(id); }
    ModelState& model() { return dialog->model(); }

    TempDir area;
    ScriptedDialogs script;
    std::unique_ptr<CMainDialog> dialog;
};

inline bool sameElements(const matrix& a, const matrix& b) {
    if (a.rows() != b.rows() || a.cols() != b.cols() || a.layers() != b.layers())
        return false;
    for (std::int32_t k = 0; k < a.layers(); ++k)
        if (std::memcmp(a.layerData(k), b.layerData(k), a.layerSize() * sizeof(float)) != 0)
            return false;
    return true;
}

// Observed flows and costs whose calibration gives a beta with more than
// three decimals.
inline void fillFlowsAndCosts(ModelState& s) {
    for (std::int32_t i = 0; i < s.Fij.rows(); ++i)
        for (std::int32_t j = 0; j < s.Fij.cols(); ++j) {
            s.Fij.element(i, j, 0) = static_cast<float>(1 + (i * 7 + j * 3) % 11);
            s.Cij.element(i, j, 0) =
                i == j ? 0.5f : 1.0f + 0.37f * static_cast<float>(i > j ? i - j : j - i);
        }
}

// Calls look() on the user-interface thread every few milliseconds until it
// returns true or the poll goes out of scope.
class Poll {
  public:
    void until(std::function<bool()> look) {
        auto step = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> self = step;
        *step = [look, self] {
            if (look())
                return;
            if (const auto again = self.lock())
                uiDriver::afterDelay(2, [self] {
                    if (const auto next = self.lock())
                        (*next)();
                });
        };
        steps.push_back(step);
        uiDriver::afterDelay(0, [self] {
            if (const auto first = self.lock())
                (*first)();
        });
    }

  private:
    std::vector<std::shared_ptr<std::function<void()>>> steps;
};

} // namespace ombrive
