/*
 * Runs the core's monitoring pass again and again against an in-process board attached as a COM
 * port. The clock is moved on by hand between passes, and the global port settings are saved and
 * restored.
 */
#include "sim/simulated_run.h"

#include "link/comm_settings.h"
#include "link/serial_port.h"
#include "monitor/monitor_run.h"
#include "platform/tick.h"
#include "sim/in_process_board.h"

namespace kxr::sim {

void RunSimulated(
    const SimulatedRun& run,
    const std::function<void(const MonitorPassResult&, const PackStatus&, int64_t)>& onPass) {
    ManualClock clock;
    ScopedClock useClock(clock);
    InProcessBoard board(run.pack);
    board.AttachAsCom(run.portNumber);
    const CommSettingsRecord saved = CommSettings;
    // The port number in the settings is zero-based: COM241 is stored as 240.
    CommSettings.CommPortNum = run.portNumber - 1;

    CSerialPort port;
    PackStatus status;
    MonitorRun monitor(port, status);
    for (long long pass = 0; pass < run.passes; ++pass) {
        const MonitorRun::Pass p = monitor.RunPass();
        // Pass k is reported at k*periodMs, and the clock moves on only after the callback, so the
        // first pass is at 0.
        onPass(p.result, status, pass * static_cast<int64_t>(run.periodMs));
        clock.Advance(std::chrono::milliseconds(run.periodMs));
    }
    CommSettings = saved;
}

}  // namespace kxr::sim
