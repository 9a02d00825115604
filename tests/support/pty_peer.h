#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kxr::test {

// The far end of a pseudo-terminal, driven by a test: it sees exactly the bytes the code
// under test writes to the slave device and answers with scripted bytes and timing.
class PtyPeer {
  public:
    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& Path() const { return path_; }
    // Up to n bytes sent by the code under test, waiting at most timeoutMs in all.
    std::vector<uint8_t> Receive(size_t n, int timeoutMs);
    void Send(const std::vector<uint8_t>& bytes);
    // Closes the master side: the slave side sees the line vanish.
    void HangUp();

  private:
    int master_ = -1;
    int slaveKeeper_ = -1;  // keeps the line up while the code under test reopens it
    std::string path_;
};

}  // namespace kxr::test
