#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "link/pack_status.h"
#include "monitor/monitor_run.h"
#include "mqtt/mqtt_publisher.h"
#include "mqtt/mqtt_url.h"

namespace kxr::cli {

// Passes were dropped from a full MQTT queue or not delivered when the run ended.
constexpr int kExitMqttUndelivered = 7;
// At the end of a run, how long the queued passes may take to reach the broker.
constexpr uint32_t kMqttFlushMs = 5000;
constexpr const char* kDefaultMqttPrefix = "kxr";
constexpr const char* kMqttPasswordVariable = "KXR_MQTT_PASSWORD";

struct MqttOptions {
    mqtt::MqttUrl url;
    std::string shownUrl;  // the address as given, the password replaced
    std::string caFile;
    std::string prefix = kDefaultMqttPrefix;
    std::string boardId;  // empty: made from the board's texts
    bool haDiscovery = false;
    size_t queueLimit = mqtt::kDefaultQueueLimit;
};

// Takes --mqtt and its companions out of `args`. Null when --mqtt is not given (the others
// are then refused); false in `ok`, with a message on stderr and `exitCode`, on a bad value.
std::optional<MqttOptions> TakeMqttOptions(Args& args, bool& ok, int& exitCode);

// The monitor's publishing: names the board when the port first opens, then sends every pass
// with fresh 0x03 and 0x04 (its --json object) and, with --ha-discovery, the discovery configs.
class MonitorMqtt {
  public:
    explicit MonitorMqtt(MqttOptions options);
    ~MonitorMqtt();

    void OnPass(const MonitorRun::Pass& pass, const std::string& json, const PackStatus& s);
    // Flushes for up to kMqttFlushMs, says "offline", disconnects; prints what did not reach
    // the broker. True when every pass with data did.
    bool Finish();
    // Published, queued and dropped passes so far (zeros before the port first opened).
    mqtt::MqttCounts Counts() const;

  private:
    bool Begin(const MonitorRun::Pass& pass, const PackStatus& s);

    MqttOptions options_;
    std::unique_ptr<mqtt::MqttPublisher> publisher_;
    bool began_ = false;
    long long unsent_ = 0;  // passes with data before the client could take them
    std::string boardId_;
    std::string manufacturer_, model_;
    int cells_ = -1, sensors_ = -1;
    std::vector<mqtt::RetainedMessage> configs_;
};

}  // namespace kxr::cli
