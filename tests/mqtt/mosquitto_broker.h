#pragma once
#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "support/temp_dir.h"

struct mosquitto;
struct mosquitto_message;

namespace kxr::test {

// A real Mosquitto broker for one test: 127.0.0.1 on a free port, its configuration, password
// file and persistence in `dir`. Stop and Start again keep the port and (persistence) the
// subscriptions of clients that connected without a clean start. The destructor stops it.
class MosquittoBroker {
  public:
    static constexpr const char* kProgram = "/usr/sbin/mosquitto";
    static bool Installed();

    explicit MosquittoBroker(const TempDir& dir) : dir_(dir) {}
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Before the first Start: only this user, with this password, may connect.
    bool RequireLogin(const std::string& user, const std::string& password, std::string& error);
    // Before the first Start: a second listener, on TlsPort(), that speaks TLS with a server
    // certificate for 127.0.0.1 signed by a test CA, whose certificate is TlsCaFile().
    bool UseTls(std::string& error);
    // Starts the broker and waits (up to 5 s) until it takes connections.
    bool Start(std::string& error);
    // SIGTERM, then SIGKILL after 5 s; waits for the process.
    void Stop();
    int Port() const { return port_; }
    int TlsPort() const { return tlsPort_; }
    std::string TlsCaFile() const { return dir_.File("ca.pem"); }

  private:
    const TempDir& dir_;
    int port_ = 0;
    int tlsPort_ = 0;
    pid_t pid_ = -1;
    std::string passwordFile_;
};

// A subscriber on its own libmosquitto client and network thread that records every message.
// With `persistent` its subscriptions (client id `id`, QoS 2, no clean start) outlive a broker
// restart, so nothing published while it reconnects is lost to it.
class Subscriber {
  public:
    struct Message {
        std::string topic;
        std::string payload;
        bool retained = false;
    };

    Subscriber(int port, std::vector<std::string> topics, const std::string& id = "",
               bool persistent = false);
    ~Subscriber();
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    // Connects and waits (up to 5 s) until the subscriptions are acknowledged.
    bool Connect(std::string& error);
    std::vector<Message> Messages() const;
    std::vector<Message> On(const std::string& topicPrefix) const;
    // Polls until `count` messages have arrived under `topicPrefix`, up to `limit`.
    bool WaitFor(const std::string& topicPrefix, size_t count, std::chrono::milliseconds limit);

  private:
    static void OnConnect(mosquitto* m, void* self, int rc);
    static void OnSubscribe(mosquitto* m, void* self, int mid, int count, const int* granted);
    static void OnMessage(mosquitto* m, void* self, const mosquitto_message* message);

    int port_;
    std::vector<std::string> topics_;
    mosquitto* client_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    int subscribed_ = 0;
};

// Makes a self-signed CA, `<name>.pem` and `<name>.key` in `dir`, with openssl.
bool MakeTestCa(const TempDir& dir, const std::string& name, std::string& error);

// Runs python3 on `script` with the file `input` on standard input; its stdout. For checks
// that need a real JSON parser.
std::string RunPython(const std::string& script, const std::string& input, const TempDir& dir,
                      int* exitStatus = nullptr);

}  // namespace kxr::test
