#pragma once

// The weekly schedule of a running server: the scheduler on the server's
// clock and its data/sch_data.dat, acting on the server core (the warning
// and shutdown flags of the status evaluation, the battery test queued as
// the server's own request, the autonomy test through the checks of a
// client's request).

#include <cstdint>
#include <optional>

#include "server/core/ScheduleHook.h"
#include "server/core/ServerCore.h"
#include "server/schedule/Scheduler.h"

namespace ondalink::server {

class CoreSchedule final : public ScheduleHook, private SchedulerHost {
public:
    // The core's settings must be loaded (InstallPath); core outlives the schedule.
    explicit CoreSchedule(ServerCore& core);

    bool HasEntries() const override { return scheduler_.HasEntries(); }
    void CheckSchedule() override { scheduler_.CheckSchedule(); }
    void ReloadSchedule() override { scheduler_.ReloadSchedule(); }
    void Clear() override { scheduler_.Clear(); }
    std::optional<TScheduleRecord> Entry(int32_t index) const override { return scheduler_.Entry(index); }

private:
    int32_t WarningSeconds() const override;
    void ScheduleWarningDue() override;
    void ScheduleShutdownDue(int32_t index) override;
    void QueueBatteryTest() override;
    void StartAutonomyTest() override;

    ServerCore& core_;
    Scheduler scheduler_;
};

}  // namespace ondalink::server
