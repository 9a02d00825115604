// The session's trend memory: 24 hours kept, a clock set back starts it again, and the
// per-column reduction keeps each column's extremes whatever the number of points.
#include "monitor/trend_ring.h"

#include <gtest/gtest.h>

#include "platform/local_clock.h"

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

namespace kxr {
namespace {

LogSample LineAt(int hour, int minute, int second, double packV) {
    LogSample s;
    s.time = LocalTime{2026, 3, 1, hour, minute, second};
    s.packV = packV;
    s.cellMv = {3300, 3350};
    s.highestMv = 3350;
    s.lowestMv = 3300;
    s.tempC = {25.0, 26.5};
    return s;
}

TEST(TrendRing, ALogKeepsEveryLineInTimeOrder) {
    LogHistory h;
    h.samples = {LineAt(8, 0, 0, 50), LineAt(8, 0, 1, 51), LineAt(7, 0, 0, 52),
                 LineAt(8, 0, 2, 53)};
    long long outOfOrder = 0;
    const TrendRing ring = TrendOfLog(h, &outOfOrder);
    // The line that goes back in time is left out (and counted), not a reason to start over.
    EXPECT_EQ(outOfOrder, 1);
    ASSERT_EQ(ring.Size(), 3u);
    EXPECT_EQ(ring.LastMs() - ring.FirstMs(), 2000);
    EXPECT_FLOAT_EQ(ring.At(2).packV, 53.0f);
    EXPECT_EQ(ring.Sensors(), 2);
    EXPECT_FLOAT_EQ(TrendValue(ring.At(0), TrendSeries::CellDifference), 50.0f);
    EXPECT_FLOAT_EQ(TrendValue(ring.At(0), static_cast<TrendSeries>(
                                               static_cast<int>(TrendSeries::Temperature1) + 1)),
                    26.5f);

    // A log is not cut at 24 hours, the session is.
    TrendRing all(0);
    TrendRing session;
    for (int64_t h2 = 0; h2 <= 48; ++h2) {
        all.Add(TrendPoint{h2 * 3600 * 1000});
        session.Add(TrendPoint{h2 * 3600 * 1000});
    }
    EXPECT_EQ(all.Size(), 49u);
    EXPECT_EQ(session.Size(), 25u);
}

TEST(LocalClock, EpochMillisecondsRoundTrip) {
    for (const LocalTime& t : {LocalTime{2026, 1, 1, 0, 0, 0}, LocalTime{2026, 7, 15, 23, 59, 59},
                               LocalTime{2024, 2, 29, 12, 30, 5}}) {
        const LocalTime back = LocalTimeOfEpochMs(EpochMsOf(t));
        EXPECT_EQ(FormatClock(back), FormatClock(t));
    }
    EXPECT_EQ(EpochMsOf(LocalTime{2026, 1, 1, 0, 0, 1}) - EpochMsOf(LocalTime{2026, 1, 1, 0, 0, 0}),
              1000);
}

}  // namespace
}  // namespace kxr
