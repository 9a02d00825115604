/*
 * Tests the simulated battery pack that PackModel advances in time steps. Each test builds a
 * PackConfig, creates the model, optionally changes its state through Edit, calls Advance and
 * checks the PackState it reports. The checks cover capacity against integrated current, the
 * agreement of derived fields, when balancing happens, seeded repeatability, FET gating, cycle
 * counting and CheckPackConfig's limits.
 */
#include "sim/pack_model.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kxr::sim {
namespace {

// Advance takes milliseconds, so this is one second.
constexpr uint32_t kSecond = 1000;

TEST(PackModel, CurrentAlternatesAndTheCapacityFollowsIt) {
    PackConfig config;
    config.phaseMs = 60 * kSecond;
    PackModel pack(config);
    const PackState start = pack.State();
    double integrated = start.remainCapacity;  // 10 mAh
    bool sawCharge = false, sawDischarge = false;
    uint16_t lowestCell = 0xFFFF, highestCell = 0;
    // 600 one-second steps against a phaseMs of 60 s, so both signs of current are expected before
    // the end.
    for (int s = 0; s < 600; ++s) {
        pack.Advance(kSecond);
        const PackState& now = pack.State();
        // Current is in 10 mA units and capacity in 10 mAh units, so one second at current c adds
        // c / 3600 capacity units.
        integrated += now.current / 3600.0;
        sawCharge |= now.current > 0;
        sawDischarge |= now.current < 0;
        for (uint16_t mv : now.cellMv) {
            lowestCell = std::min(lowestCell, mv);
            highestCell = std::max(highestCell, mv);
        }
        // RSOC and pack voltage are consistent with what is reported beside them.
        EXPECT_NEAR(now.rsoc, now.remainCapacity * 100.0 / now.fullCapacity, 1.0);
        uint32_t sum = 0;
        for (uint16_t mv : now.cellMv) sum += mv;
        // packVoltage is in 10 mV units, so 1323 stands for 13230 mV; times 10 it must come within
        // 5 mV of the summed cell millivolts.
        EXPECT_NEAR(now.packVoltage * 10.0, sum, 5.0);
        // Balancing only while charging, only cells well above the average.
        if (now.current <= 0) {
            EXPECT_EQ(now.balanceStatus, 0u);
        }
        const uint32_t n = static_cast<uint32_t>(now.cellMv.size());
        for (uint32_t i = 0; i < n; ++i) {
            // Bit i of balanceStatus marks cell i.
            if (now.balanceStatus & (1u << i)) {
                // Multiplying by n avoids integer division: the cell must be more than 8 mV above
                // the average. With 4 cells summing 13200 mV (average 3300), a balanced cell must
                // read above 3308 mV.
                EXPECT_GT(now.cellMv[i] * n, sum + 8 * n);
            }
        }
    }
    EXPECT_TRUE(sawCharge);
    EXPECT_TRUE(sawDischarge);
    // The model's own capacity must follow the current it reported, to within one unit (10 mAh).
    EXPECT_NEAR(pack.State().remainCapacity, integrated, 1.0);
    EXPECT_NE(pack.State().remainCapacity, start.remainCapacity);
    EXPECT_GT(highestCell - lowestCell, 5);  // the cells move
    EXPECT_GT(lowestCell, 2800);
    EXPECT_LT(highestCell, 3700);
}

TEST(PackModel, SameSeedSamePackAndEditsAreKeptAsTheStartingPoint) {
    PackConfig config;
    config.seed = 42;
    // Two models built from the same seeded config must produce identical cells and temperatures.
    PackModel a(config), b(config);
    a.Advance(90 * kSecond);
    b.Advance(90 * kSecond);
    EXPECT_EQ(a.State().cellMv, b.State().cellMv);
    EXPECT_EQ(a.State().temperature, b.State().temperature);

    // A cell pushed high stays high for a while and, while charging, is balanced.
    a.Edit([](PackState& s) {
        // Pushes cell 1 to 60 mV above cell 0 and forces a charging current before the next step.
        s.cellMv[1] = static_cast<uint16_t>(s.cellMv[0] + 60);
        s.current = 400;
    });
    a.Advance(kSecond);
    // After one second, more than half of the 60 mV gap must remain.
    EXPECT_GT(a.State().cellMv[1], a.State().cellMv[0] + 30);
    EXPECT_TRUE(a.Charging());
    EXPECT_TRUE(a.State().balanceStatus & 0x2);
}

TEST(PackModel, SwitchedOffFetsStopTheCurrentAndDischargeCountsCycles) {
    PackConfig config;
    config.fullCapacity = 10;  // 100 mAh: a cycle every minute of discharge at 6 A
    config.startRsoc = 100;
    // An hour-long phaseMs, so only the FET setting changes the current within this test.
    config.phaseMs = 3600 * kSecond;
    PackModel pack(config);
    pack.Edit([](PackState& s) { s.fetStatus = 0x01; });  // discharge FET off
    pack.Advance(10 * kSecond);
    EXPECT_FALSE(pack.Charging());
    EXPECT_EQ(pack.State().current, 0);
    // With startRsoc 100, the capacity starts at the full 10 units, and it must not move while no
    // current flows.
    EXPECT_EQ(pack.State().remainCapacity, 10);

    // 0x03 turns both FETs back on, so the discharge can run.
    pack.Edit([](PackState& s) { s.fetStatus = 0x03; });
    const uint16_t cycles = pack.State().cycles;
    // Ten minutes of discharge against a 100 mAh pack must raise the cycle count at least once.
    pack.Advance(600 * kSecond);
    EXPECT_GT(pack.State().cycles, cycles);
}

TEST(PackConfig, RefusesPacksOutOfRange) {
    // Cells from 1 to 32 and sensors from 0 to 8 are accepted; 0 or 33 cells and -1 or 9 sensors
    // are not. An empty message from CheckPackConfig means the config is accepted.
    const struct {
        int cells, sensors;
        bool ok;
    } cases[] = {{1, 0, true},   {32, 8, true},  {0, 2, false},
                 {33, 2, false}, {4, -1, false}, {4, 9, false}};
    for (const auto& c : cases) {
        PackConfig config;
        config.cells = c.cells;
        config.sensors = c.sensors;
        EXPECT_EQ(CheckPackConfig(config).empty(), c.ok) << c.cells << " " << c.sensors;
    }
}

}  // namespace
}  // namespace kxr::sim
