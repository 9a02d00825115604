/*
 * Builds Home Assistant MQTT discovery messages for one board. Entities lists the fixed pack
 * sensors, then one sensor per temperature sensor and per cell, then the two FET and the
 * protection binary sensors, each with a template reading a field of the pass JSON.
 * DiscoveryConfigs wraps each entity in a JSON config that shares one device block and is sent to
 * its own retained config topic. RemovedConfigs compares an earlier list with a new one and
 * produces empty payloads for the topics that disappeared.
 */
#include "ha_discovery.h"

#include <set>

#include "link/pack_status.h"
#include "platform/json_writer.h"

namespace kxr::mqtt {
namespace {

struct Entity {
    const char* component;  // "sensor" or "binary_sensor"
    std::string object;     // the object id, unique within the device
    std::string name;
    std::string valueTemplate;
    const char* unit = nullptr;
    const char* deviceClass = nullptr;
};

// Protection labels are the pack view's ("Short Circuit :"): without the colon and spaces.
std::string LabelName(const char* label) {
    // Only trailing ':' and ' ' are trimmed; spaces inside the label are kept.
    std::string name = label;
    while (!name.empty() && (name.back() == ':' || name.back() == ' ')) name.pop_back();
    return name;
}

// For example, OnIf("value_json.charge_fet") gives "{{ 'ON' if value_json.charge_fet else 'OFF'
// }}".
std::string OnIf(const std::string& condition) {
    return "{{ 'ON' if " + condition + " else 'OFF' }}";
}

std::vector<Entity> Entities(int cells, int sensors) {
    // clang-format off
    std::vector<Entity> e = {
        {"sensor", "pack_voltage",       "Pack voltage",       "{{ value_json.pack_voltage_v }}", "V",   "voltage"},
        {"sensor", "current",            "Current",            "{{ value_json.current_a }}",      "A",   "current"},
        {"sensor", "remaining_capacity", "Remaining capacity", "{{ value_json.remain_mah }}",     "mAh", nullptr},
        {"sensor", "full_capacity",      "Full capacity",      "{{ value_json.full_mah }}",       "mAh", nullptr},
        {"sensor", "state_of_charge",    "State of charge",    "{{ value_json.rsoc }}",           "%",   "battery"},
        {"sensor", "cycles",             "Cycles",             "{{ value_json.cycles }}",         nullptr, nullptr},
        {"sensor", "highest_cell",       "Highest cell",       "{{ value_json.max_cell_mv }}",    "mV",  "voltage"},
        {"sensor", "lowest_cell",        "Lowest cell",        "{{ value_json.min_cell_mv }}",    "mV",  "voltage"},
        {"sensor", "average_cell",       "Average cell",       "{{ value_json.avg_cell_mv }}",    "mV",  "voltage"},
        {"sensor", "cell_difference",    "Cell difference",    "{{ value_json.diff_mv }}",        "mV",  "voltage"},
    };
    // clang-format on
    for (int i = 0; i < sensors; ++i)
        e.push_back({"sensor", "temperature_" + std::to_string(i + 1),
                     "Temperature " + std::to_string(i + 1),
                     "{{ value_json.temps_c[" + std::to_string(i) + "] }}",
                     "\xC2\xB0"
                     "C",
                     "temperature"});
    // Names count from 1 while JSON indexes count from 0: i = 2 gives cell_3 reading cells_mv[2].
    // The temperatures above follow the same scheme.
    for (int i = 0; i < cells; ++i)
        e.push_back({"sensor", "cell_" + std::to_string(i + 1), "Cell " + std::to_string(i + 1),
                     "{{ value_json.cells_mv[" + std::to_string(i) + "] }}", "mV", "voltage"});
    e.push_back({"binary_sensor", "charge_fet", "Charge FET", OnIf("value_json.charge_fet")});
    e.push_back(
        {"binary_sensor", "discharge_fet", "Discharge FET", OnIf("value_json.discharge_fet")});
    // Bit b is tested with the mask 1 << b, after the value is cast to int. For example, b = 3
    // gives bitwise_and(8).
    for (int b = 0; b < kProtectionLabelCount; ++b)
        e.push_back(
            {"binary_sensor", "protection_" + std::to_string(b), LabelName(kProtectionLabels[b]),
             OnIf("(value_json.protect | int) | bitwise_and(" + std::to_string(1 << b) + ") > 0"),
             nullptr, "problem"});
    return e;
}

std::string DeviceJson(const DiscoveryDevice& d) {
    // The device identifier uses the same "kxr_" prefix and board id as the unique ids, so two
    // boards with the same id would merge into one device.
    std::string j = "{\"identifiers\": [" + JsonString("kxr_" + d.boardId) + "]";
    j += ", \"name\": " + JsonString(d.name);
    if (!d.manufacturer.empty()) j += ", \"manufacturer\": " + JsonString(d.manufacturer);
    if (!d.model.empty()) j += ", \"model\": " + JsonString(d.model);
    return j + "}";
}

}  // namespace

std::vector<RetainedMessage> DiscoveryConfigs(const DiscoveryDevice& device,
                                              const std::string& stateTopic,
                                              const std::string& availabilityTopic, int cells,
                                              int sensors) {
    const std::string deviceJson = DeviceJson(device);
    std::vector<RetainedMessage> out;
    for (const Entity& e : Entities(cells, sensors)) {
        // For example, board id "B-1" and object "cell_3" give "kxr_B-1_cell_3".
        const std::string uniqueId = "kxr_" + device.boardId + "_" + e.object;
        std::string j = "{\"name\": " + JsonString(e.name);
        j += ", \"unique_id\": " + JsonString(uniqueId);
        j += ", \"state_topic\": " + JsonString(stateTopic);
        j += ", \"value_template\": " + JsonString(e.valueTemplate);
        j += ", \"availability_topic\": " + JsonString(availabilityTopic);
        // These payloads are the ones the publisher sends as its will and on connect, so entity
        // availability follows the connection.
        j += ", \"payload_available\": " + JsonString(kOnlinePayload);
        j += ", \"payload_not_available\": " + JsonString(kOfflinePayload);
        if (e.unit) j += ", \"unit_of_measurement\": " + JsonString(e.unit);
        if (e.deviceClass) j += ", \"device_class\": " + JsonString(e.deviceClass);
        // Only sensors get a state class; binary sensors go without one.
        if (std::string(e.component) == "sensor") j += ", \"state_class\": \"measurement\"";
        j += ", \"device\": " + deviceJson + "}";
        // For example: "homeassistant/sensor/B-1/cell_3/config".
        out.push_back({std::string(kDiscoveryPrefix) + "/" + e.component + "/" + device.boardId +
                           "/" + e.object + "/config",
                       j});
    }
    return out;
}

std::vector<RetainedMessage> RemovedConfigs(const std::vector<RetainedMessage>& before,
                                            const std::vector<RetainedMessage>& now) {
    // Only topics with a non-empty payload in `before` are removed, so passing an earlier removal
    // list as `before` does not blank its topics again. An empty retained message clears the
    // broker's retained config.
    std::set<std::string> kept;
    for (const RetainedMessage& m : now) kept.insert(m.topic);
    std::vector<RetainedMessage> removed;
    for (const RetainedMessage& m : before)
        if (!m.payload.empty() && !kept.count(m.topic)) removed.push_back({m.topic, std::string()});
    return removed;
}

}  // namespace kxr::mqtt
