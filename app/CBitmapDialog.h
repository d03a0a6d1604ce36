#pragma once

#include "platform/CBitmapButton.h"
#include "platform/CDialog.h"

#include <memory>
#include <vector>

namespace ombrive {

// The program's dialog base: at initialisation every control whose text
// starts with '$' loses that '$' and becomes a bitmap button drawn with the
// images named after the rest of its text plus "U", "D", "F" and "X". The
// dialog owns those buttons.
class CBitmapDialog : public CDialog {
  public:
    CBitmapDialog();
    ~CBitmapDialog() override;

    // The buttons made at initialisation, in child order.
    const std::vector<std::unique_ptr<CBitmapButton>>& bitmapButtons() const {
        return m_bitmapButtons;
    }

  protected:
    bool OnInitDialog() override;

  private:
    std::vector<std::unique_ptr<CBitmapButton>> m_bitmapButtons;
};

} // namespace ombrive
