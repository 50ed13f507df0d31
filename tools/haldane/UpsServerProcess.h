#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "tools/haldane/QorVarrow.h"

namespace ondalink::tools {

// The real UpsServerControl: the server's window class in the machine's
// object folder, and the server process held by a ChildWatch, so that a stop
// never signals a process that merely reused its pid.
class UpsServerProcess final : public UpsServerControl {
public:
    UpsServerProcess() = default;
    ~UpsServerProcess() override = default;

    bool WindowExists() override;
    void CloseWindow() override;
    bool Spawn(const std::vector<std::string>& argv) override;
    void StopSpawned() override;

private:
    std::optional<platform::ChildWatch> process_;  // the server started last
};

}  // namespace ondalink::tools
