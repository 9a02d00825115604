// The connection doctor against the virtual board on an in-process line and a manual clock:
// each fault of the board is named by the check that finds it.
#include "service/connection_doctor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "firmware/download_worker.h"
#include "link/comm_settings.h"
#include "link/register_map.h"
#include "link/serial_port.h"
#include "platform/port_names.h"
#include "platform/tick.h"
#include "sim/in_process_board.h"

namespace kxr {
namespace {

// The number the virtual board is attached as; the settings record below holds one less, the same
// pairing the second test shows with 44 for COM45.
constexpr int kPort = 214;

// Each case puts one fault on a fresh board. It checks whether the doctor found the board
// answering, and its last finding by level and by the start of its text.
TEST(ConnectionDoctor, NamesEachFaultOfTheBoard) {
    struct Case {
        const char* name;
        std::function<void(sim::VirtualBoard&)> fault;
        bool answers;
        CheckLevel lastLevel;
        const char* lastText;  // the beginning of the last finding
    };
    const Case cases[] = {
        {"healthy", [](sim::VirtualBoard&) {}, true, CheckLevel::Ok,
         "the board answers register 0x03 at 9600 baud"},
        {"silent",
         [](sim::VirtualBoard& b) {
             b.AddFault({sim::FaultKind::Silence, 0, sim::kAllRegisters, sim::kUntilCleared});
         },
         false, CheckLevel::Fail, "nothing answers at any rate"},
        {"corrupt answers",
         [](sim::VirtualBoard& b) {
             b.AddFault({sim::FaultKind::BadChecksum, 0, sim::kAllRegisters, sim::kUntilCleared});
         },
         false, CheckLevel::Fail, "nothing answers at any rate"},
        {"another baud rate",
         [](sim::VirtualBoard& b) { b.WithState([](sim::BoardState& s) { s.boardBaud = 19200; }); },
         false, CheckLevel::Fail, "the board answers at 19200 baud"},
        {"stuck in its loader",
         [](sim::VirtualBoard& b) {
             b.WithState([](sim::BoardState& s) { s.mode = sim::BoardMode::Loader; });
         },
         false, CheckLevel::Fail, "stuck in its loader: flash it again"},
        {"left in its setting mode",
         [](sim::VirtualBoard& b) {
             b.WithState([](sim::BoardState& s) { s.params.settingMode = true; });
         },
         true, CheckLevel::Warn, "the board is left in its setting mode"},
    };
    // Every case gets its own manual clock, board and port registration, so a fault set in one
    // case cannot reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        ScopedClock useClock(clock);
        sim::InProcessBoard board;
        board.Board().SetFrozen(true);
        board.AttachAsCom(kPort);
        c.fault(board.Board());
        CommSettingsRecord settings;
        // The record counts ports one below the COM number, as 44 stands for COM45 in the second
        // test.
        settings.CommPortNum = kPort - 1;
        settings.BaudRate = 9600;

        DoctorOptions options;
        options.loaderAnswers = LoaderAnswers;
        const DoctorReport r = RunConnectionDoctor(settings, options);
        EXPECT_EQ(r.boardAnswers, c.answers);
        ASSERT_FALSE(r.findings.empty());
        const CheckFinding& last = r.findings.back();
        EXPECT_EQ(last.level, c.lastLevel) << last.text;
        // rfind starting at position 0 can only match at the start, so this holds exactly when the
        // text begins with the expected words.
        EXPECT_EQ(last.text.rfind(c.lastText, 0), 0u) << last.text;
        // Every finding but an Ok one must carry a next step, and an Ok one must carry none.
        EXPECT_EQ(last.next.empty(), c.lastLevel == CheckLevel::Ok) << last.next;
        // Whatever the doctor found, the line must be closed and the port free once it returns.
        EXPECT_FALSE(board.LineOpen());
        EXPECT_EQ(IsPortFree(), 1);
        // The doctor changes nothing on a board it finds in its setting mode.
        board.Board().WithState([](sim::BoardState& s) { EXPECT_EQ(s.params.stores, 0); });
        // Drops the COM registration made by AttachAsCom before the next case attaches a new
        // board.
        ClearRegisteredPorts();
    }
}

// An unset port, given as a negative number, and a port whose device file is missing each stop the
// doctor after its first finding.
TEST(ConnectionDoctor, APortThatLeadsNowhereEndsTheChecks) {
    CommSettingsRecord settings;
    settings.CommPortNum = -1;
    DoctorReport r = RunConnectionDoctor(settings);
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].text, "no port is chosen");
    ::setenv("KXR_PORT_DIR", "/nonexistent-kxr-ports", 1);
    settings.CommPortNum = 44;  // COM45: /dev/ttyUSB12
    r = RunConnectionDoctor(settings);
    ::unsetenv("KXR_PORT_DIR");
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].level, CheckLevel::Fail);
    EXPECT_EQ(r.findings[0].text, "COM45: /dev/ttyUSB12 does not exist");
}

}  // namespace
}  // namespace kxr
