/*
 * Keeps the last notice of each kind and asks it whether it still shows before starting another.
 */
#include "diag/host/NoticeGate.h"

namespace ondalink::host {

NoticeKind PluginNoticeKind(int icon) {
    if (icon == 16) return NoticeKind::PluginError;
    if (icon == 48) return NoticeKind::PluginWarning;
    return NoticeKind::PluginInformation;
}

bool NoticeGate::Offer(NoticeKind kind, const std::string& text, int icon) {
    auto it = shown_.find(kind);
    if (it != shown_.end() && it->second && it->second->Showing()) {
        if (log_) log_(text);
        return false;
    }
    // Replacing the entry drops the finished notice of this kind. When the starter returns
    // nothing, the entry is empty and does not hold back the next notice.
    std::unique_ptr<ShownNotice> notice = show_ ? show_(text, icon) : nullptr;
    shown_[kind] = std::move(notice);
    return true;
}

int NoticeGate::ShownCount() const {
    int count = 0;
    for (const auto& [kind, notice] : shown_) {
        if (notice && notice->Showing()) ++count;
    }
    return count;
}

}  // namespace ondalink::host
