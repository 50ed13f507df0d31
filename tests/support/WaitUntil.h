#pragma once

#include <functional>

namespace ondalink::test {

// Asks condition every stepMs until it holds or timeoutMs of real time have
// passed; whether it held (it is asked once more at the deadline). For what
// another thread or process does in its own time: the limit is generous on
// purpose, a passing test never waits for it.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000, int stepMs = 10);

}  // namespace ondalink::test
