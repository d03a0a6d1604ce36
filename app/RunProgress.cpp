/*
 * Guards the figures with a mutex, so a reader gets one press's whole set, never a mix.
 */
#include "app/RunProgress.h"

namespace ombrive {

void RunProgress::publish(Figures next) {
    const std::lock_guard<std::mutex> hold(lock);
    figures = std::move(next);
}

RunProgress::Figures RunProgress::latest() const {
    const std::lock_guard<std::mutex> hold(lock);
    return figures;
}

} // namespace ombrive
