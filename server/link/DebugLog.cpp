#include "server/link/DebugLog.h"

#include "server/link/UpsLink.h"

namespace ondalink::server {

DebugLog::DebugLog(platform::Clock& clock) : clock_(clock) {}

int DebugLog::Open(const std::string& installPath) {
    try {
        if (!logger_) {
            logger_ = std::make_unique<TFileLogger>(clock_);
        }
        logger_->Close();
        logger_->SetLogFile(installPath + kRelativePath);
        logger_->SetMaxLineLength(80);
        logger_->SetLogFlags({TLogFormatFlag::lfInsertChannel, TLogFormatFlag::lfHexadecimal, TLogFormatFlag::lfStamp,
                              TLogFormatFlag::lfAutoCR});
        logger_->SetAutoOpen(true);
    } catch (const std::exception&) {
        return kLinkErrCreate;
    }
    open_ = true;
    return 0;
}

void DebugLog::Close() {
    // The logger opens and closes its file for every entry; it stays in
    // memory until the owner goes, as a reader may still be logging.
    open_ = false;
}

TLogger* DebugLog::Logger() {
    return open_ ? logger_.get() : nullptr;
}

}  // namespace ondalink::server
