#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mqtt_url.h"
#include "outbound_queue.h"

struct mosquitto;

namespace kxr::mqtt {

constexpr size_t kDefaultQueueLimit = 3600;  // one hour of passes at the default 1 s
constexpr int kKeepAliveSeconds = 30;
// A connection that fails (or never opens) is tried again after 1 s, then after twice the
// previous wait, up to 5 s.
constexpr uint32_t kReconnectFirstMs = 1000;
constexpr uint32_t kReconnectMaxMs = 5000;
// At the end: how long "offline" may wait for its acknowledgment before the disconnect.
constexpr uint32_t kOfflineAckMs = 1000;
constexpr uint32_t kLoopTickMs = 1000;  // the network thread wakes at least this often
constexpr const char* kOnlinePayload = "online";
constexpr const char* kOfflinePayload = "offline";

// What was published, for a metrics exporter: passes the broker acknowledged, passes waiting
// now (the one on its way included) and passes dropped from a full queue.
struct MqttCounts {
    uint64_t published = 0;
    uint64_t dropped = 0;
    size_t queued = 0;
};

// A retained message, published after every connect (and at once when the set changes).
struct RetainedMessage {
    std::string topic;
    std::string payload;
};

struct PublisherConfig {
    MqttUrl url;
    std::string caFile;  // mqtts: the CA certificates to trust; empty: the system's
    std::string stateTopic;
    std::string availabilityTopic;
    size_t queueLimit = kDefaultQueueLimit;
};

// Publishes passes to one broker, QoS 1, strictly in order, from a network thread of its
// own. A pass leaves the queue only when the broker acknowledged it; while the broker is away
// the passes wait (see OutboundQueue for what a full queue drops) and libmosquitto sends the
// one it holds again after the reconnect. The connection's will is "offline" (retained) on the
// availability topic; "online" (retained) follows every connect; Stop publishes "offline".
//
// A message that reached the broker but whose acknowledgment was lost with the connection is
// sent again (MQTT's QoS 1 is "at least once"): subscribers may then see that pass twice, with
// the same "pass" number.
class MqttPublisher {
  public:
    // Receives each problem once (and the connect that ends it), without the command's prefix,
    // from the network thread or from Publish.
    using Notice = std::function<void(const std::string& text)>;

    MqttPublisher(PublisherConfig config, Notice notice);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Sets up the client (login, TLS, will) and starts the network thread, which connects in
    // the background. False with `error` when the client cannot be set up (a CA file that
    // cannot be read, say); no connection problem fails here.
    bool Start(std::string& error);
    // Queues one pass's JSON for the state topic.
    void Publish(std::string payload);
    // Replaces the retained set (discovery configs).
    void SetRetained(std::vector<RetainedMessage> messages);
    // Thread-safe.
    MqttCounts Counts() const;

    struct StopResult {
        size_t undelivered = 0;  // passes still queued when the flush ended
        uint64_t dropped = 0;
        uint64_t published = 0;
    };
    // Waits up to `flushLimit` for the queue to empty (trying a connection at once when there
    // is none), publishes "offline", disconnects and ends the network thread. Idempotent.
    StopResult Stop(std::chrono::milliseconds flushLimit);

  private:
    using Clock = std::chrono::steady_clock;
    static void OnConnect(mosquitto* m, void* self, int rc);
    static void OnDisconnect(mosquitto* m, void* self, int rc);
    static void OnPublish(mosquitto* m, void* self, int mid);

    // Marks the connection down and tells why (lost, or an attempt that failed).
    void Disconnected(int rc, int savedErrno);
    void Run();
    void Wake();
    void Tell(const std::string& problem);  // once per problem; empty: the problem is over
    void HandOver();
    bool ShutdownStep();  // true when the thread may end

    const PublisherConfig config_;
    const Notice notice_;
    mosquitto* client_ = nullptr;
    int wakeFd_ = -1;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    OutboundQueue queue_;
    std::vector<RetainedMessage> retained_;
    bool retainedChanged_ = false;
    bool connected_ = false;    // the broker accepted the connection
    bool announce_ = false;     // "online" and the retained set are due
    bool dropEpisode_ = false;  // a drop was told; over with the next acknowledgment
    bool stopRequested_ = false;
    bool reconnectNow_ = false;  // the end of the run wants a connection at once
    Clock::time_point flushUntil_{};
    int offlineMid_ = -1;
    bool offlineAcked_ = false;

    // Network thread only.
    bool attemptRefused_ = false;  // the broker answered this attempt with a refusal
    bool disconnectSeen_ = false;  // the disconnect callback ran in this turn of the loop
    bool everConnected_ = false;
    bool everStarted_ = false;
    bool offlineSent_ = false;
    Clock::time_point offlineUntil_{};
    Clock::time_point nextAttempt_{};
    uint32_t backoffMs_ = kReconnectFirstMs;
    std::string lastProblem_;
};

}  // namespace kxr::mqtt
