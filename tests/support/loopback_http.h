#pragma once
#include <chrono>
#include <string>

namespace kxr::test {

// A plain HTTP/1.0 GET on 127.0.0.1, for tests of servers on this machine.
struct HttpReply {
    int status = 0;  // 0: no answer (refused, or nothing within the limit)
    std::string body;
};
HttpReply HttpGet(int port, const std::string& pathAndQuery,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0 and let go).
int FreeLoopbackPort();

}  // namespace kxr::test
