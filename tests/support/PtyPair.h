#pragma once

#include <string>

namespace ondalink::test {

// A pseudo-terminal pair standing in for a serial cable: the code under
// test opens SlavePath(); the test plays the device on the master side. The
// slave is set raw at once and kept open by the pair, so the master never
// sees a hang-up while the code under test reopens the port.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    int MasterFd() const { return master_; }
    int SlaveFd() const { return slave_; }

    // Writes all bytes to the master side.
    void Write(const std::string& bytes);
    // Reads from the master side until want bytes arrived or timeoutMs
    // passed; returns what arrived.
    std::string Read(size_t want, int timeoutMs = 2000);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace ondalink::test
