// The server's first runner: the actions that keep the server's own records
// ("$LOG" and "$SHUTDOWN"). The actions that reach users, remote servers and
// programs replace it.
#include "server/core/EventActionRunner.h"

namespace ondalink::server {

namespace {

class LogOnlyActionRunner final : public EventActionRunner {
public:
    explicit LogOnlyActionRunner(EventActionHost& host) : host_(host) {}

    bool RunEventActions(int eventNumber, const StringList& arguments, bool shutdownWanted) override {
        const StringList* list = FindEventActionList(host_.Setup(), eventNumber);
        if (!list) return shutdownWanted;
        for (size_t i = 1; i < list->size(); ++i) {
            StringList action;
            SplitStringByChar((*list)[i], ',', action, true);
            if (action.empty()) continue;
            if (action[0] == "$LOG") {
                host_.AppendLogLine(EventLogText(host_, eventNumber, arguments));
            } else if (action[0] == "$SHUTDOWN") {
                host_.State().ShutdownStarted = true;
                if (!host_.Setup().ServerSetup.SrvDownEnabled) continue;
                if (eventNumber == 10) {
                    host_.ShutdownLocalComputer(host_.State().SchedShutdownDue);
                } else {
                    shutdownWanted = true;
                }
            }
        }
        return shutdownWanted;
    }

private:
    EventActionHost& host_;
};

}  // namespace

std::unique_ptr<EventActionRunner> MakeEventActionRunner(EventActionHost& host) {
    return std::make_unique<LogOnlyActionRunner>(host);
}

}  // namespace ondalink::server
