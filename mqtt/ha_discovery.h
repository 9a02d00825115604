#pragma once
#include <string>
#include <vector>

#include "mqtt_publisher.h"

namespace kxr::mqtt {

constexpr const char* kDiscoveryPrefix = "homeassistant";

// The device Home Assistant groups the entities under.
struct DiscoveryDevice {
    std::string boardId;  // TopicSafeId-clean: the node id and the base of every unique id
    std::string name;
    std::string manufacturer;  // empty: left out
    std::string model;         // empty: left out
};

// Home Assistant MQTT discovery configs (retained) for a pack of `cells` cells and `sensors`
// temperature sensors: sensors for the pack figures, each temperature and each cell, binary
// sensors for both FETs and every protection bit, each reading its value from the pass JSON on
// `stateTopic` and its availability from `availabilityTopic`.
std::vector<RetainedMessage> DiscoveryConfigs(const DiscoveryDevice& device,
                                              const std::string& stateTopic,
                                              const std::string& availabilityTopic, int cells,
                                              int sensors);

// The configs of `before` whose topics `now` does not have, with empty payloads: publishing
// them removes those entities (a pack that lost cells or sensors).
std::vector<RetainedMessage> RemovedConfigs(const std::vector<RetainedMessage>& before,
                                            const std::vector<RetainedMessage>& now);

}  // namespace kxr::mqtt
