/*
 * Serves the monitor's figures as metrics. TakeAddress pulls --metrics out of the arguments, and
 * Start builds the PackMetrics labelled with the board id, declares the logs that will be written
 * and binds the server. OnPass and OnCsvRow then feed each pass and each CSV row into it. The port
 * options must be applied before Start, because an empty board id falls back to
 * DescribeCurrentPort.
 */
#include "monitor_metrics.h"

#include <cstdio>

#include "port_options.h"

namespace kxr::cli {

namespace {
// The same names declare a log in Start and count its rows later, so both uses must agree.
constexpr const char* kDataLogName = "data";  // --log
constexpr const char* kCsvLogName = "csv";    // --csv
}  // namespace

bool MonitorMetrics::TakeAddress(Args& args, std::optional<metrics::MetricsAddress>& at) {
    std::string value;
    // When the option is absent, or "--metrics" stands last with no value after it, nothing is
    // served and `at` is left untouched.
    if (!TakeOption(args, "--metrics", value)) return true;
    metrics::MetricsAddress a;
    std::string error;
    // An empty value comes from "--metrics=" with nothing after the sign.
    if (value.empty()) {
        std::fprintf(stderr, "kxr monitor: --metrics needs an address: ADDR:PORT or PORT\n");
        return false;
    }
    if (!metrics::ParseMetricsAddress(value, a, error)) {
        std::fprintf(stderr, "kxr monitor: bad --metrics '%s': %s\n", value.c_str(), error.c_str());
        return false;
    }
    at = a;
    return true;
}

std::unique_ptr<MonitorMetrics> MonitorMetrics::Start(const metrics::MetricsAddress& at,
                                                      const std::string& boardId, bool dataLog,
                                                      bool csvLog) {
    std::unique_ptr<MonitorMetrics> m(
        new MonitorMetrics(boardId.empty() ? DescribeCurrentPort() : boardId));
    // Kept so that OnPass counts data-log rows only when the data log was declared.
    m->dataLog_ = dataLog;
    if (dataLog) m->metrics_.DeclareLog(kDataLogName);
    if (csvLog) m->metrics_.DeclareLog(kCsvLogName);
    std::string error;
    m->server_ = metrics::MetricsServer::Start(at, m->metrics_, error);
    if (!m->server_) {
        std::fprintf(stderr, "kxr monitor: cannot serve metrics on %s: %s\n", at.Text().c_str(),
                     error.c_str());
        return nullptr;
    }
    std::fprintf(stderr, "kxr monitor: metrics on %s\n", m->server_->Url().c_str());
    return m;
}

void MonitorMetrics::OnPass(const MonitorRun::Pass& pass, const PackStatus& s) {
    metrics_.RecordPass(pass.result, s);
    if (dataLog_) metrics_.CountLogRow(kDataLogName, pass.logRow);
}

void MonitorMetrics::OnCsvRow(const LogRowResult& row) {
    metrics_.CountLogRow(kCsvLogName, row);
}

}  // namespace kxr::cli
