#pragma once

namespace ondalink::platform {

// Tells the service manager that a daemon is ready ("READY=1" to the datagram
// socket named by NOTIFY_SOCKET; a leading '@' names an abstract socket).
// True when the message was sent; false when NOTIFY_SOCKET is unset (the daemon
// was not started by a manager that waits for it) or the send failed.
bool NotifyServiceReady();

}  // namespace ondalink::platform
