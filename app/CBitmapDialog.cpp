#include "app/CBitmapDialog.h"

namespace ombrive {

namespace {
// A control's text is read with room for 98 characters, as the rule always has.
constexpr std::size_t captionLimit = 98;
} // namespace

CBitmapDialog::CBitmapDialog() = default;

CBitmapDialog::~CBitmapDialog() {
    m_bitmapButtons.clear();
}

bool CBitmapDialog::OnInitDialog() {
    for (CWnd* child = GetTopWindow(); child; child = child->GetNextWindow()) {
        const std::string text = child->GetWindowText(captionLimit);
        if (text.empty() || text.front() != '$')
            continue;
        child->SetWindowText(text.substr(1));
        auto button = std::make_unique<CBitmapButton>();
        // A control without images keeps its own look; nothing to report.
        (void)button->AutoLoad(child->GetDlgCtrlID(), this);
        m_bitmapButtons.push_back(std::move(button));
    }
    return true;
}

} // namespace ombrive
