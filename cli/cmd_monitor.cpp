/*
 * Runs the monitor command: options are parsed and checked first, then a loop calls
 * MonitorRun::RunPass once per tick of a fixed period until a signal arrives or the --count'th
 * pass is done. After each pass the pass result and the shared g_PackStatus feed, in this order,
 * the metrics server, the text or JSON line on stdout, the stderr status lines, the CSV file and
 * the MQTT queue; MonitorRun writes the tab-separated log row itself and reports it in the pass.
 * Repeated stderr notices are held back while their cause stays the same. After the loop the MQTT
 * queue is finished first, then totals are printed and one exit status is chosen in a fixed order.
 */
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include "commands.h"
#include "interrupt.h"
#include "link/comm_settings.h"
#include "link/serial_port.h"
#include "monitor/csv_log.h"
#include "monitor/data_log.h"
#include "monitor/monitor_pass.h"
#include "monitor/monitor_run.h"
#include "monitor_metrics.h"
#include "monitor_mqtt.h"
#include "pack_report.h"
#include "platform/tick.h"
#include "port_options.h"

namespace kxr::cli {
namespace {

constexpr int kExitNoData = 3;
constexpr int kExitRowsLost = kExitFileError;  // rows that could not be written
constexpr uint32_t kSleepSliceMs = 50;         // how quickly an interrupt is noticed between passes

// Written only by OnInterrupt and read by the loop and the end of the command; a volatile
// sig_atomic_t is the type a signal handler may set.
volatile std::sig_atomic_t g_interrupted = 0;

// Installed for both SIGINT and SIGTERM; it only sets the flag, so the pass under way finishes and
// closes the port.
void OnInterrupt(int) {
    g_interrupted = 1;
}

std::string Counted(long long n, const char* one, const char* many = nullptr) {
    // Adds "s" unless a plural is given, and only n == 1 is singular: Counted(1, "row") is "1
    // row", Counted(0, "row") "0 rows", Counted(3, "pass", "passes") "3 passes".
    return std::to_string(n) + " " + (n == 1 ? one : many ? many : std::string(one) + "s");
}

void PrintHelp() {
    std::printf(
        "usage: kxr monitor [--port P] [--baud B] [--count N] [--interval MS] [--log FILE] "
        "[--csv FILE] [--json]\n"
        "                   [--mqtt URL [--mqtt-ca FILE] [--mqtt-prefix P] [--board-id ID]\n"
        "                   [--ha-discovery] [--mqtt-queue N] [--mqtt-password-file FILE]]\n"
        "                   [--metrics ADDR:PORT]\n"
        "Reads the pack (registers 0x03, 0x04, 0x05) once per interval (default 1000 ms), the\n"
        "first pass at once, until interrupted or N passes are done. A pass that cannot open\n"
        "the port says why once (again when the cause changes) and the next pass tries again.\n"
        "A block that is not read in a pass (no answer, error status, wrong checksum, port) is\n"
        "marked \"not read this pass (cause)\"; its values are not shown as new.\n"
        "  --log FILE  append the tab-separated data log to FILE: one row per pass that read\n"
        "              0x03 and 0x04, a header when the file is new or empty; the file is made\n"
        "              at the first row. A row that cannot be written is reported once per\n"
        "              cause and counted as lost; monitoring goes on.\n"
        "  --csv FILE  append the same passes to FILE as CSV of plain numbers, the columns of\n"
        "              'kxr export'; beside or instead of --log\n"
        "  --json      one JSON object per pass on one line: \"pass\", \"time\" (ISO 8601),\n"
        "              \"fresh\": {\"basic\", \"cells\", \"version\"}, null for every value of a\n"
        "              block not read in the pass\n"
        "  --mqtt URL  publish to an MQTT broker, mqtt://[user[:password]@]host[:port] (port\n"
        "              1883) or mqtts://... (TLS, port 8883): the JSON object of each pass that\n"
        "              read 0x03 and 0x04 to <prefix>/<board>/state (QoS 1, in order), and\n"
        "              \"online\" or \"offline\" (retained; \"offline\" is also the last will) to\n"
        "              <prefix>/<board>/availability. Passes wait in a queue while the broker is\n"
        "              away and follow in order when it is back; monitoring never waits for it.\n"
        "              At the end the queue has up to 5 s to empty.\n"
        "  --mqtt-ca FILE  the CA certificates an mqtts:// broker is checked against (default:\n"
        "              the system's)\n"
        "  --mqtt-prefix P  the topics' first levels (default kxr)\n"
        "  --board-id ID  <board> in the topics; default: the board's manufacturer, model and\n"
        "              bar code, read once when the port first opens (when they cannot be read:\n"
        "              the hardware version and the port, e.g. HW-1_0-COM3). Characters other\n"
        "              than letters, digits, '-' and '_' become '_'.\n"
        "  --ha-discovery  also publish Home Assistant discovery configs (retained) under\n"
        "              homeassistant/: one device, the pack figures, every cell and sensor, the\n"
        "              FETs and each protection bit; again when the cell or sensor count changes\n"
        "  --mqtt-queue N  passes kept while the broker is away (default 3600); when full,\n"
        "              the oldest not yet sent is dropped, and the drops are counted\n"
        "  --mqtt-password-file FILE  the password is the file's first line; without it, the\n"
        "              password in URL, else the environment variable KXR_MQTT_PASSWORD. A\n"
        "              password is never printed.\n"
        "  --metrics ADDR:PORT  serve Prometheus metrics at http://ADDR:PORT/metrics while\n"
        "              monitoring: the pack's figures (kxr_pack_voltage_volts,\n"
        "              kxr_cell_voltage_volts{cell=\"3\"}, ...) and counts of passes by outcome\n"
        "              and of log rows, each labelled board=\"<port>\". PORT alone serves on\n"
        "              127.0.0.1 (this machine only); [::1]:PORT for IPv6 where the HTTP\n"
        "              server library has it; port 0 takes a free port, told on stderr. A\n"
        "              value not read in a pass keeps its last figure, and\n"
        "              kxr_last_fresh_pass_timestamp_seconds says when its block was read.\n"
        "              An address that cannot be bound ends the command with status 2.\n"
        "Exit status: 0 every pass read 0x03 and 0x04; 1 no pass could open the port; 2 usage\n"
        "error; 3 some passes did not read 0x03 or 0x04; 4 log rows were lost (or the MQTT\n"
        "password file could not be read); 7 MQTT passes were dropped or not delivered. When\n"
        "several apply, the first of 1, 4, 7, 3 is given. Ctrl-C or SIGTERM ends the run after\n"
        "the pass under way: the totals above are printed, then one line, and the exit status\n"
        "is 130.\n");
}

}  // namespace

int CmdMonitor(const Args& argsIn) {
    Args args = argsIn;
    if (TakeFlag(args, "--help") || TakeFlag(args, "-h")) {
        PrintHelp();
        return kExitOk;
    }
    if (!ApplyPortOptions(args)) return kExitUsage;
    // Zero means no limit; an explicit --count must be at least 1, so zero can only come from
    // leaving it out.
    long long count = 0;
    long long interval = kScanPeriodMs;
    std::string value;
    if (TakeOption(args, "--count", value) && (!ParseInt(value, count) || count < 1)) {
        std::fprintf(stderr, "kxr monitor: bad --count '%s'\n", value.c_str());
        return kExitUsage;
    }
    // The interval runs from 1 ms up to 86400000 ms, one day.
    if (TakeOption(args, "--interval", value) &&
        (!ParseInt(value, interval) || interval < 1 || interval > 86400000)) {
        std::fprintf(stderr, "kxr monitor: bad --interval '%s'\n", value.c_str());
        return kExitUsage;
    }
    std::string logPath;
    // Whether --log was given is kept apart from its value, so an empty file name can be refused
    // further down.
    const bool logging = TakeOption(args, "--log", logPath);
    std::string csvPath;
    if (TakeOption(args, "--csv", csvPath) && csvPath.empty()) {
        std::fprintf(stderr, "kxr monitor: --csv needs a file name\n");
        return kExitUsage;
    }
    const bool json = TakeFlag(args, "--json");
    bool mqttOk = true;
    int mqttExit = kExitOk;
    // Sets mqttOk false with the status to return when an MQTT option is bad, e.g. a password file
    // that cannot be read.
    std::optional<MqttOptions> mqttOptions = TakeMqttOptions(args, mqttOk, mqttExit);
    if (!mqttOk) return mqttExit;
    std::optional<metrics::MetricsAddress> metricsAt;
    // Takes --metrics if present; false means its address could not be parsed.
    if (!MonitorMetrics::TakeAddress(args, metricsAt)) return kExitUsage;
    if (!args.empty()) {
        std::fprintf(stderr, "kxr monitor: unexpected argument '%s'\n", args[0].c_str());
        return kExitUsage;
    }
    // Checked only after every option is taken, so an unexpected argument is reported first.
    if (logging && logPath.empty()) {
        std::fprintf(stderr, "kxr monitor: --log needs a file name\n");
        return kExitUsage;
    }
    if (CommSettings.CommPortNum < 0) {
        std::fprintf(stderr,
                     "kxr monitor: no port chosen: give --port, or choose one with COM in the "
                     "window\n");
        return kExitPortFailed;
    }
    DataLog log;
    if (logging) log.BeginAppending(logPath);
    std::optional<CsvLog> csv;
    // The CSV file is only set up for a non-empty path, which the check above already ensured when
    // --csv was given.
    if (!csvPath.empty()) csv.emplace(csvPath);
    // The series carry the MQTT board id when one was given, else the port's description.
    const std::string metricsBoard = mqttOptions ? mqttOptions->boardId : std::string();
    std::unique_ptr<MonitorMetrics> metrics;
    // Start returning null means the address could not be served; the command ends with the usage
    // status before any pass.
    if (metricsAt &&
        !(metrics = MonitorMetrics::Start(*metricsAt, metricsBoard, logging, csv.has_value())))
        return kExitUsage;
    std::optional<MonitorMqtt> mqtt;
    if (mqttOptions) mqtt.emplace(std::move(*mqttOptions));

    // Handlers are installed only after all setup, so every early return above keeps the default
    // signal behaviour.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);

    CSerialPort port;
    // The data log goes in as null when --log is absent; MonitorRun writes its rows and returns
    // each row's result in the pass.
    MonitorRun run(port, g_PackStatus, logging ? &log : nullptr);
    const uint32_t start = TickCount();
    std::string lastNothing;
    while (!g_interrupted) {
        const MonitorRun::Pass p = run.RunPass();
        if (metrics) metrics->OnPass(p, g_PackStatus);
        // With no --count, count is zero and no pass is the last one.
        const bool last = count != 0 && p.number == count;
        std::string passJson;
        // The JSON is built once, so stdout and MQTT carry the same object and time stamp.
        if (json || mqtt) passJson = PassJson(p.number, IsoLocalTimeNow(), p.result, g_PackStatus);
        if (json)
            std::printf("%s\n", passJson.c_str());
        else
            std::printf("%s\n", PassText(p.number, p.result, g_PackStatus).c_str());
        std::fflush(stdout);
        // The last pass of a run that never opened the port is told once, at the end.
        const bool endsUnopened = last && run.PassesOpened() == 0;
        // A port change is told either as the open error now in force or as the port opening
        // again.
        if (p.portChanged && run.LastOpenError() != Error::None && !endsUnopened)
            std::fprintf(stderr, "kxr monitor: waiting for %s: %s\n", DescribeCurrentPort().c_str(),
                         ErrorText(run.LastOpenError()));
        else if (p.portChanged && run.LastOpenError() == Error::None)
            std::fprintf(stderr, "kxr monitor: %s open again\n", DescribeCurrentPort().c_str());
        // A pass that read nothing says why, once for as long as the reason stays the same.
        const std::string nothing = NothingReadText(p.result);
        if (!nothing.empty() && nothing != lastNothing)
            std::fprintf(stderr, "kxr monitor: pass %lld %s\n", p.number, nothing.c_str());
        // Updated every pass, empty text included, so a cause that comes back after a good pass is
        // told again.
        lastNothing = nothing;
        // A CSV row is written only for a pass that read fresh pack data, stamped with the local
        // time.
        if (csv && PassHasFreshPack(p.result)) {
            const LogRowResult row = csv->AppendRow(g_PackStatus, GetLocalTime());
            if (metrics) metrics->OnCsvRow(row);
            // Only the first failure of each cause is told; later losses are only counted.
            if (row.Lost() && row.newCause)
                std::fprintf(stderr, "kxr monitor: %s; monitoring goes on\n",
                             LogWriteFailureText(row).c_str());
        }
        // The data log's row was written inside RunPass; its failure is told here under the same
        // once-per-cause rule.
        if (p.logRow.Lost() && p.logRow.newCause)
            std::fprintf(stderr, "kxr monitor: %s; monitoring goes on\n",
                         LogWriteFailureText(p.logRow).c_str());
        if (mqtt) mqtt->OnPass(p, passJson, g_PackStatus);
        // The MQTT counters are copied into the metrics after every pass so the server shows
        // current figures.
        if (mqtt && metrics) {
            const mqtt::MqttCounts c = mqtt->Counts();
            metrics->Metrics().SetMqttCounts(c.published, c.queued, c.dropped);
        }
        // Leaves before sleeping, so a finite run does not wait one more interval after its last
        // pass.
        if (last) break;
        // Passes start on the ticks of a fixed period; a pass longer than the period is
        // followed at once by the next.
        const uint32_t elapsed = TickCount() - start;
        // Rounds up to the next tick counted from the start, e.g. interval 1000 and elapsed 2350
        // give 2350 / 1000 = 2, so next is 3 * 1000 = 3000; the product is formed in 64 bits.
        const uint32_t next =
            static_cast<uint32_t>((elapsed / interval + 1) * static_cast<uint64_t>(interval));
        // Sleeps in slices of at most kSleepSliceMs so a signal ends the wait quickly, e.g. 130 ms
        // left gives sleeps of 50, 50 and 30.
        while (!g_interrupted && TickCount() - start < next) {
            const uint32_t left = next - (TickCount() - start);
            SleepMs(left < kSleepSliceMs ? left : kSleepSliceMs);
        }
    }

    // The queue's last passes go out (or are counted as not delivered) whatever the run's end.
    const bool mqttDelivered = !mqtt || mqtt->Finish();
    // A run that made passes but never opened the port ends here; a run stopped before its first
    // pass does not.
    if (run.Passes() > 0 && run.PassesOpened() == 0) {
        std::fprintf(stderr, "kxr monitor: cannot open %s: %s\n", DescribeCurrentPort().c_str(),
                     ErrorText(run.LastOpenError()));
        return kExitPortFailed;
    }
    if (run.PassesMissingPack() > 0)
        std::fprintf(stderr, "kxr monitor: %lld of %lld passes did not read 0x03 and 0x04\n",
                     run.PassesMissingPack(), run.Passes());
    // The data log totals are told only when rows were lost or passes were not logged.
    if (logging && (log.RowsLost() > 0 || log.RowsSkipped() > 0))
        std::fprintf(stderr, "kxr monitor: data log %s: %s written, %s lost, %s not logged\n",
                     logPath.c_str(), Counted(log.RowsWritten(), "row").c_str(),
                     Counted(log.RowsLost(), "row").c_str(),
                     Counted(log.RowsSkipped(), "pass", "passes").c_str());
    // Ctrl-C or SIGTERM ends the run after the pass under way, which has closed the port; the
    // lines above have already told what the run lost.
    if (g_interrupted)
        return ReportInterrupted(
            "monitor",
            "stopped after " + Counted(run.Passes(), "pass", "passes") + "; the port is closed");
    if (csv && csv->RowsLost() > 0)
        std::fprintf(stderr, "kxr monitor: CSV %s: %s written, %s lost\n", csvPath.c_str(),
                     Counted(csv->RowsWritten(), "row").c_str(),
                     Counted(csv->RowsLost(), "row").c_str());
    // The statuses are checked in the help's order: lost rows, then undelivered MQTT, then passes
    // without pack data.
    if (log.RowsLost() > 0 || (csv && csv->RowsLost() > 0)) return kExitRowsLost;
    if (!mqttDelivered) return kExitMqttUndelivered;
    if (run.PassesMissingPack() > 0) return kExitNoData;
    return kExitOk;
}

}  // namespace kxr::cli
