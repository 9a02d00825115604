// The session's trend memory: 24 hours kept, a clock set back starts it again, and the
// per-column reduction keeps each column's extremes whatever the number of points.
#include "monitor/trend_ring.h"

#include <gtest/gtest.h>

namespace kxr {
namespace {

TrendPoint At(int64_t ms, float packV) {
    TrendPoint p;
    p.timeMs = ms;
    p.packV = packV;
    return p;
}

TEST(TrendRing, Keeps24HoursAndStartsAgainWhenTheClockGoesBack) {
    TrendRing ring;
    const int64_t second = 1000;
    for (int64_t t = 0; t <= 25 * 3600; ++t) ring.Add(At(t * second, 1.0f));
    EXPECT_EQ(ring.Size(), 24u * 3600 + 1);
    EXPECT_EQ(ring.At(0).timeMs, 3600 * second);
    ring.Add(At(10 * second, 2.0f));
    EXPECT_EQ(ring.Size(), 1u);
}

TEST(TrendRing, EachColumnHoldsItsLowestAndHighestValue) {
    TrendRing ring;
    // 1000 points over 10 s; one spike in the second column and a dip in the third.
    for (int i = 0; i < 1000; ++i) {
        float v = 50.0f;
        if (i == 333) v = 60.0f;
        if (i == 555) v = 40.0f;
        ring.Add(At(i * 10, v));
    }
    const std::vector<TrendColumn> c = ring.Reduce(TrendSeries::PackVoltage, 0, 10000, 4);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_FLOAT_EQ(c[0].max, 50.0f);
    EXPECT_FLOAT_EQ(c[1].max, 60.0f);
    EXPECT_FLOAT_EQ(c[2].min, 40.0f);
    EXPECT_FLOAT_EQ(c[3].min, 50.0f);
    // Outside the points: empty columns, never made-up values.
    const std::vector<TrendColumn> later = ring.Reduce(TrendSeries::PackVoltage, 20000, 30000, 3);
    for (const TrendColumn& col : later) EXPECT_TRUE(col.empty);
}

TEST(TrendRing, APointOfTheStatusRecord) {
    PackStatus s;
    s.CellCount = 3;
    s.CellVoltage[0] = 3300;
    s.CellVoltage[1] = 3350;
    s.CellVoltage[2] = 3310;
    s.TempCount = 1;
    s.Temperature[0] = 2981;
    s.PackVoltage = 996;
    s.Current = 0xFF38;
    const TrendPoint p = TrendPointOf(s, 5);
    EXPECT_FLOAT_EQ(p.packV, 9.96f);
    EXPECT_FLOAT_EQ(p.currentA, -2.0f);
    EXPECT_FLOAT_EQ(TrendValue(p, TrendSeries::CellDifference), 50.0f);
    EXPECT_FLOAT_EQ(TrendValue(p, TrendSeries::Temperature1), 25.0f);
    bool present = true;
    TrendValue(p, static_cast<TrendSeries>(static_cast<int>(TrendSeries::Temperature1) + 1),
               &present);
    EXPECT_FALSE(present);
}

}  // namespace
}  // namespace kxr
