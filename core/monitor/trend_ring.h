#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "link/pack_status.h"
#include "monitor/log_reader.h"

namespace kxr {

// The session's memory of the pack for the Trend view: one small record per pass with fresh
// data, kept for 24 hours, and a min/max reduction per pixel column so that drawing costs the
// same whatever the hours kept.

constexpr int kTrendSensors = 8;
constexpr int64_t kTrendKeepMs = 24LL * 3600 * 1000;

struct TrendPoint {
    int64_t timeMs = 0;  // wall clock, ms since the epoch
    float packV = 0;
    float currentA = 0;
    float highestMv = 0;
    float lowestMv = 0;
    float averageMv = 0;
    std::array<float, kTrendSensors> tempC{};
    uint8_t sensors = 0;
};

// The series a chart can show.
enum class TrendSeries {
    PackVoltage,
    Current,
    HighestCell,
    LowestCell,
    AverageCell,
    CellDifference,
    Temperature1,  // Temperature1 + k for sensor k
};
constexpr int kTrendSeriesCount = static_cast<int>(TrendSeries::Temperature1) + kTrendSensors;

// The point of a pass from the status record (cells and sensors of the record as it stands).
TrendPoint TrendPointOf(const PackStatus& s, int64_t timeMs);
// The point of a data log line (its local time to the second).
TrendPoint TrendPointOf(const LogSample& s);
float TrendValue(const TrendPoint& p, TrendSeries series, bool* present = nullptr);

struct TrendColumn {
    bool empty = true;
    float min = 0;
    float max = 0;
};

class TrendRing {
  public:
    // `keepMs` 0 keeps every point (a log read back); the session keeps 24 hours.
    explicit TrendRing(int64_t keepMs = kTrendKeepMs) : keepMs_(keepMs) {}

    // Adds a point; points more than `keepMs` older than it are dropped. Points are expected
    // in time order; one that goes back in time starts the memory again (the clock was set).
    void Add(const TrendPoint& p);
    size_t Size() const { return points_.size(); }
    const TrendPoint& At(size_t i) const { return points_[i]; }
    void Clear() { points_.clear(); }
    bool Empty() const { return points_.empty(); }
    int64_t FirstMs() const { return points_.empty() ? 0 : points_.front().timeMs; }
    int64_t LastMs() const { return points_.empty() ? 0 : points_.back().timeMs; }
    // The most sensors any point has.
    int Sensors() const { return sensors_; }

    // The series over [fromMs, toMs) in `columns` equal columns: each column's lowest and
    // highest value (empty where no point falls).
    std::vector<TrendColumn> Reduce(TrendSeries series, int64_t fromMs, int64_t toMs,
                                    int columns) const;

  private:
    int64_t keepMs_;
    int sensors_ = 0;
    std::deque<TrendPoint> points_;
};

// A log read back as trend points, in file order; lines that go back in time (a clock set
// back, logs given out of order) are left out, and counted in `outOfOrder` when given.
TrendRing TrendOfLog(const LogHistory& history, long long* outOfOrder = nullptr);
// One line of a log added to a trend of a log (TrendRing(0)) by the rule of TrendOfLog.
void AddLogSample(TrendRing& ring, const LogSample& s, long long& outOfOrder);

}  // namespace kxr
