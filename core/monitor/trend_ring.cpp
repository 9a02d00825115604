/*
 * Builds and queries the trend history. TrendPointOf flattens a status record or a log line into a
 * TrendPoint. TrendRing keeps the points in time order in a deque and trims old ones, and Reduce
 * bins one series into a min/max per column. TrendValue is the one place that maps a series to a
 * point's field, so Reduce and any chart read values the same way. Log history goes through
 * AddLogSample, which drops lines that go back in time instead of letting Add reset the ring.
 */
#include "monitor/trend_ring.h"

#include <algorithm>

#include "platform/local_clock.h"

namespace kxr {

TrendPoint TrendPointOf(const PackStatus& s, int64_t timeMs) {
    TrendPoint p;
    p.timeMs = timeMs;
    p.packV = static_cast<float>(s.PackVoltage * 0.01);
    // Current is a 16-bit two's-complement word, so 65535 becomes -1, which is -0.01 A.
    const int current = s.Current >= 32768 ? s.Current - 65536 : s.Current;
    p.currentA = static_cast<float>(current * 0.01);
    const CellStats st = ComputeCellStats(s);
    p.highestMv = static_cast<float>(st.highestMv);
    p.lowestMv = static_cast<float>(st.lowestMv);
    p.averageMv = static_cast<float>(st.logAverageMv);
    // Sensors beyond kTrendSensors are dropped so that the loop stays inside tempC.
    p.sensors = static_cast<uint8_t>(std::min<int>(s.TempCount, kTrendSensors));
    for (int i = 0; i < p.sensors; ++i)
        p.tempC[static_cast<size_t>(i)] = static_cast<float>(TemperatureC(s.Temperature[i]));
    return p;
}

TrendPoint TrendPointOf(const LogSample& s) {
    TrendPoint p;
    p.timeMs = EpochMsOf(s.time);
    p.packV = static_cast<float>(s.packV);
    p.currentA = static_cast<float>(s.currentA);
    p.highestMv = static_cast<float>(s.highestMv);
    p.lowestMv = static_cast<float>(s.lowestMv);
    p.averageMv = static_cast<float>(s.averageMv);
    // The same clamp as for the status record, applied to however many temperatures the log line
    // holds.
    p.sensors = static_cast<uint8_t>(std::min<size_t>(s.tempC.size(), kTrendSensors));
    for (int i = 0; i < p.sensors; ++i)
        p.tempC[static_cast<size_t>(i)] = static_cast<float>(s.tempC[static_cast<size_t>(i)]);
    return p;
}

float TrendValue(const TrendPoint& p, TrendSeries series, bool* present) {
    if (present) *present = true;
    switch (series) {
        case TrendSeries::PackVoltage:
            return p.packV;
        case TrendSeries::Current:
            return p.currentA;
        case TrendSeries::HighestCell:
            return p.highestMv;
        case TrendSeries::LowestCell:
            return p.lowestMv;
        case TrendSeries::AverageCell:
            return p.averageMv;
        case TrendSeries::CellDifference:
            return p.highestMv - p.lowestMv;
        default: {
            // Temperature series follow in sensor order. A sensor the point lacks is reported
            // absent with value 0, so Reduce skips it.
            const int k = static_cast<int>(series) - static_cast<int>(TrendSeries::Temperature1);
            if (k >= 0 && k < p.sensors) return p.tempC[static_cast<size_t>(k)];
            if (present) *present = false;
            return 0;
        }
    }
}

void TrendRing::Add(const TrendPoint& p) {
    // A time before the last point means the clock went back, so everything starts over, including
    // the sensor count.
    if (!points_.empty() && p.timeMs < points_.back().timeMs) {
        points_.clear();
        sensors_ = 0;
    }
    points_.push_back(p);
    sensors_ = std::max<int>(sensors_, p.sensors);
    // The new point is never older than the cutoff, so the loop stops before the deque empties.
    if (keepMs_ > 0)
        while (points_.front().timeMs < p.timeMs - keepMs_) points_.pop_front();
}

void AddLogSample(TrendRing& ring, const LogSample& s, long long& outOfOrder) {
    const TrendPoint p = TrendPointOf(s);
    // Unlike Add, a backward line is counted and skipped, which keeps everything read before it.
    if (!ring.Empty() && p.timeMs < ring.LastMs()) {
        ++outOfOrder;
        return;
    }
    ring.Add(p);
}

TrendRing TrendOfLog(const LogHistory& history, long long* outOfOrder) {
    TrendRing ring(0);
    long long dropped = 0;
    for (const LogSample& s : history.samples) AddLogSample(ring, s, dropped);
    if (outOfOrder) *outOfOrder = dropped;
    return ring;
}

std::vector<TrendColumn> TrendRing::Reduce(TrendSeries series, int64_t fromMs, int64_t toMs,
                                           int columns) const {
    std::vector<TrendColumn> out(static_cast<size_t>(std::max(columns, 0)));
    if (columns <= 0 || toMs <= fromMs) return out;
    // The binary search relies on the time order that Add maintains.
    const auto first =
        std::lower_bound(points_.begin(), points_.end(), fromMs,
                         [](const TrendPoint& p, int64_t t) { return p.timeMs < t; });
    const double span = static_cast<double>(toMs - fromMs);
    for (auto it = first; it != points_.end() && it->timeMs < toMs; ++it) {
        bool present = false;
        const float v = TrendValue(*it, series, &present);
        if (!present) continue;
        // Example: with from 0, to 1000 and 10 columns, a point at 999 gives 9.99, which is column
        // 9. The min keeps rounding from reaching past the last column.
        const size_t c =
            std::min(static_cast<size_t>((it->timeMs - fromMs) / span * columns), out.size() - 1);
        TrendColumn& col = out[c];
        if (col.empty) {
            col = {false, v, v};
        } else {
            col.min = std::min(col.min, v);
            col.max = std::max(col.max, v);
        }
    }
    return out;
}

}  // namespace kxr
