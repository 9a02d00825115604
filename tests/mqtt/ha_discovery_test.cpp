// Discovery configs follow the pack: a pack that loses cells or sensors has their entities
// removed, and nothing else.
#include "mqtt/ha_discovery.h"

#include <gtest/gtest.h>

namespace kxr::mqtt {
namespace {

TEST(HaDiscovery, ConfigsOfCellsAndSensorsThatWentAwayAreRemoved) {
    const DiscoveryDevice device{"b1", "VB-4S", "ZORVA", "VB-4S"};
    const auto before = DiscoveryConfigs(device, "kxr/b1/state", "kxr/b1/availability", 4, 2);
    const auto now = DiscoveryConfigs(device, "kxr/b1/state", "kxr/b1/availability", 2, 1);
    EXPECT_EQ(before.size(), 31u);
    EXPECT_EQ(now.size(), 28u);
    std::vector<std::string> removed;
    for (const RetainedMessage& m : RemovedConfigs(before, now)) {
        EXPECT_EQ(m.payload, "") << m.topic;
        removed.push_back(m.topic);
    }
    EXPECT_EQ(removed, (std::vector<std::string>{"homeassistant/sensor/b1/temperature_2/config",
                                                 "homeassistant/sensor/b1/cell_3/config",
                                                 "homeassistant/sensor/b1/cell_4/config"}));
    EXPECT_TRUE(RemovedConfigs(now, now).empty());
}

}  // namespace
}  // namespace kxr::mqtt
