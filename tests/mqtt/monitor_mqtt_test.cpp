// `kxr monitor --mqtt` against a real Mosquitto broker and the virtual board: the passes as
// the broker's subscribers see them, availability, discovery, an outage of the broker and a
// refused login.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mosquitto_broker.h"
#include "sim/pty_board.h"
#include "support/kxr_on_board.h"
#include "support/kxr_program.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace kxr {
namespace {

using namespace std::chrono_literals;
using Message = test::Subscriber::Message;

// The virtual board's texts make its id: manufacturer, model, bar code.
constexpr const char* kBoardTopic = "kxr/ZORVA-VB-4S-VB0000001";

using test::Lines;
using test::Occurrences;

// The "pass" of each payload, parsed by a real JSON parser; a line "error ..." for a payload
// that does not parse.
const char* const kPassNumbers = R"py(
import json, sys
for line in sys.stdin:
    try:
        print(json.loads(line)["pass"])
    except Exception as e:
        print("error", e)
)py";

// Each test gets a broker that keeps its files in the fixture's `dir` and is stopped by its
// destructor at the end of the test. The kxr program runs against the virtual board through the
// base fixture.
class MonitorMqtt : public test::KxrOnBoard {
  protected:
    void SetUp() override {
        // Installed only checks that the broker program exists at its fixed path.
        if (!test::MosquittoBroker::Installed()) GTEST_SKIP() << "mosquitto is not installed";
        KxrOnBoard::SetUp();
    }
    // A failure is reported with the broker's own error as a non-fatal expectation. The bool is
    // returned so the caller can ASSERT on it. After a Stop, calling this again reuses the same
    // port.
    bool StartBroker() {
        std::string error;
        const bool ok = broker.Start(error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    // This is the plain, non-TLS listener. Its port stays the same across a restart, so the URL
    // given to a running kxr stays valid.
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(broker.Port()); }

    // Each payload becomes one line of the Python script's input, so the result has one entry per
    // message, in arrival order. A payload that is not JSON shows up as an "error ..." entry,
    // which cannot equal any number from Counting.
    std::vector<std::string> PassNumbers(const std::vector<Message>& messages) {
        std::string lines;
        for (const Message& m : messages) lines += m.payload + "\n";
        test::WriteFileBytes(dir.File("payloads.txt"), lines);
        return Lines(test::RunPython(kPassNumbers, dir.File("payloads.txt"), dir));
    }

    test::MosquittoBroker broker{dir};
};

// Counting(1, 3) gives {"1", "2", "3"}. If from > to, the result is empty.
std::vector<std::string> Counting(int from, int to) {
    std::vector<std::string> v;
    for (int i = from; i <= to; ++i) v.push_back(std::to_string(i));
    return v;
}

TEST_F(MonitorMqtt, ThreePassesArriveInOrderAsTheirJsonWithAvailabilityRetained) {
    ASSERT_TRUE(StartBroker());
    // The subscriber connects before the run, so it sees the live messages as well as the retained
    // ones.
    test::Subscriber sub(broker.Port(), {"kxr/#"});
    std::string error;
    ASSERT_TRUE(sub.Connect(error)) << error;

    const auto o =
        kxr.Exec("monitor" + OnBoard() + "--count 3 --interval 200 --json --mqtt " + Url());
    EXPECT_EQ(o.exitStatus, 0) << o.err;
    // stderr must hold exactly this one line, so the run printed no warning at all.
    EXPECT_EQ(o.err, "kxr monitor: publishing to MQTT broker 127.0.0.1:" +
                         std::to_string(broker.Port()) + " as " + kBoardTopic + "\n");
    // The run publishes two availability messages, "online" then "offline". Waiting for the second
    // one is how the test knows the run has finished publishing before it counts the state
    // messages.
    ASSERT_TRUE(sub.WaitFor(std::string(kBoardTopic) + "/availability", 2, 5s));
    const std::vector<Message> state = sub.On(std::string(kBoardTopic) + "/state");
    ASSERT_EQ(state.size(), 3u);
    EXPECT_EQ(PassNumbers(state), Counting(1, 3));
    // Each message is the pass's --json line, byte for byte, and not retained.
    const std::vector<std::string> printed = Lines(o.out);
    ASSERT_EQ(printed.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(state[i].payload, printed[i]);
        EXPECT_FALSE(state[i].retained);
    }
    // "online" and "offline" both go to one topic. The later one replaces the retained value,
    // which is what the late subscriber below sees.
    const std::vector<Message> availability = sub.On(std::string(kBoardTopic) + "/availability");
    ASSERT_EQ(availability.size(), 2u);
    EXPECT_EQ(availability[0].payload, "online");
    EXPECT_EQ(availability[1].payload, "offline");

    // A subscriber that comes later gets the retained "offline" and no pass.
    test::Subscriber late(broker.Port(), {"kxr/#"});
    ASSERT_TRUE(late.Connect(error)) << error;
    // WaitFor returns as soon as one message has arrived. The 200 ms sleep gives any further
    // message time to arrive, so the check for exactly one message means something.
    ASSERT_TRUE(late.WaitFor("kxr/", 1, 2s));
    std::this_thread::sleep_for(200ms);
    const std::vector<Message> retained = late.Messages();
    ASSERT_EQ(retained.size(), 1u);
    EXPECT_EQ(retained[0].topic, std::string(kBoardTopic) + "/availability");
    EXPECT_EQ(retained[0].payload, "offline");
    EXPECT_TRUE(retained[0].retained);
}

// Every config parses as JSON, its unique_id is unique and it points at the board's topics;
// the counts follow the pack (4 cells, 2 sensors, 13 protection bits).
const char* const kConfigCheck = R"py(
import json, sys
ids, kinds, bad = set(), {}, []
for line in sys.stdin:
    topic, payload = line.rstrip("\n").split(" ", 1)
    c = json.loads(payload)
    if c["unique_id"] in ids: bad.append("duplicate " + c["unique_id"])
    ids.add(c["unique_id"])
    kind = topic.split("/")[1]
    kinds[kind] = kinds.get(kind, 0) + 1
    if c["state_topic"] != "kxr/ZORVA-VB-4S-VB0000001/state": bad.append("state_topic " + topic)
    if c["availability_topic"] != "kxr/ZORVA-VB-4S-VB0000001/availability": bad.append("availability " + topic)
    if c["device"]["identifiers"] != ["kxr_ZORVA-VB-4S-VB0000001"]: bad.append("device " + topic)
    if c["device"]["manufacturer"] != "ZORVA" or c["device"]["model"] != "VB-4S": bad.append("texts " + topic)
    if not topic.startswith("homeassistant/" + kind + "/ZORVA-VB-4S-VB0000001/") or not topic.endswith("/config"): bad.append("topic " + topic)
    if "value_json." not in c["value_template"]: bad.append("template " + topic)
    if topic.endswith("/cell_4/config") and (c["unit_of_measurement"], c["device_class"]) != ("mV", "voltage"): bad.append("cell unit")
    if topic.endswith("/temperature_2/config") and c["device_class"] != "temperature": bad.append("temperature class")
print(len(ids), kinds.get("sensor", 0), kinds.get("binary_sensor", 0), *bad)
)py";

TEST_F(MonitorMqtt, DiscoveryConfigsAreValidJsonWithUniqueIds) {
    ASSERT_TRUE(StartBroker());
    const auto o =
        kxr.Exec("monitor" + OnBoard() + "--count 2 --interval 200 --ha-discovery --mqtt " + Url());
    EXPECT_EQ(o.exitStatus, 0) << o.err;
    // The configs are retained: a subscriber that comes after the run gets them all.
    test::Subscriber sub(broker.Port(), {"homeassistant/#"});
    std::string error;
    ASSERT_TRUE(sub.Connect(error)) << error;
    // 31 configs are expected: 16 sensors plus 15 binary sensors. The sleep after the wait lets
    // any extra config arrive so it would show up in the count.
    ASSERT_TRUE(sub.WaitFor("homeassistant/", 31, 5s)) << sub.Messages().size();
    std::this_thread::sleep_for(200ms);
    const std::vector<Message> configs = sub.Messages();
    std::string lines;
    for (const Message& m : configs) {
        EXPECT_TRUE(m.retained) << m.topic;
        lines += m.topic + " " + m.payload + "\n";
    }
    test::WriteFileBytes(dir.File("configs.txt"), lines);
    // 10 pack figures + 2 temperatures + 4 cells; 2 FETs + 13 protection bits.
    EXPECT_EQ(test::RunPython(kConfigCheck, dir.File("configs.txt"), dir), "31 16 15\n");
}

// The broker goes away for 10 s in the middle of a 30-pass run: every pass still arrives, in
// order and once, and the data log has every row.
TEST_F(MonitorMqtt, ABrokerOutageLosesNoPass) {
    ASSERT_TRUE(StartBroker());
    // The fixed client id, together with persistent = true, lets the broker keep this session and
    // its QoS 2 queue across the restart. Passes published while the subscriber is away are then
    // delivered when it reconnects.
    test::Subscriber sub(broker.Port(), {"kxr/+/state"}, "outage-watch", true);
    std::string error;
    ASSERT_TRUE(sub.Connect(error)) << error;
    const std::string log = dir.File("outage.xls");
    // 30 passes at 500 ms take about 15 s, so the 10 s outage falls inside the run.
    const pid_t pid = kxr.Start("monitor" + OnBoard() + "--count 30 --interval 500 --log " + log +
                                " --board-id outage --mqtt " + Url());
    ASSERT_GT(pid, 0);
    // The broker is stopped only after 5 passes have arrived, so publishing has already begun when
    // the outage starts.
    ASSERT_TRUE(sub.WaitFor("kxr/outage/state", 5, 10s));
    broker.Stop();
    std::this_thread::sleep_for(10s);
    // The restarted broker listens on the same port and reloads its persisted sessions.
    ASSERT_TRUE(StartBroker());
    EXPECT_EQ(test::KxrProgram::WaitForExit(pid), 0) << test::ReadFileBytes(kxr.OutFile());
    ASSERT_TRUE(sub.WaitFor("kxr/outage/state", 30, 10s)) << sub.On("kxr/outage/state").size();
    std::this_thread::sleep_for(300ms);  // nothing more (no pass twice)
    EXPECT_EQ(PassNumbers(sub.On("kxr/outage/state")), Counting(1, 30));
    // The log has a header plus one row per pass, whatever happened to the broker.
    EXPECT_EQ(Lines(test::ReadFileBytes(log)).size(), 31u) << "a row per pass, and the header";
    const std::string out = test::ReadFileBytes(kxr.OutFile());
    // The loss of the broker must be reported once, not once per pass or per retry.
    EXPECT_EQ(Occurrences(out, "kxr monitor: MQTT broker 127.0.0.1:" +
                                   std::to_string(broker.Port()) + " lost ("),
              1u)
        << out;
}

TEST_F(MonitorMqtt, AWrongPasswordIsToldOnceAndMonitoringGoesOn) {
    std::string error;
    // This must happen before StartBroker, because Start writes the password file into the
    // broker's configuration.
    ASSERT_TRUE(broker.RequireLogin("bench", "s3cret-word", error)) << error;
    ASSERT_TRUE(StartBroker());
    test::Subscriber watcher(broker.Port(), {"kxr/#"});
    // Anonymous clients are refused, so this test can only check the program's exit status, its
    // output and its log.
    ASSERT_FALSE(watcher.Connect(error)) << "anonymous subscribers are refused";

    const std::string log = dir.File("refused.xls");
    const std::string broker127 = "127.0.0.1:" + std::to_string(broker.Port());
    // %6F is the percent-encoded 'o', so the password sent is "wrong-word". The checks below look
    // for both the decoded form and the encoded form in stderr.
    auto o = kxr.Exec("monitor" + OnBoard() + "--count 4 --interval 300 --log " + log +
                      " --board-id b1 --mqtt mqtt://bench:wr%6Fng-word@" + broker127);
    // 7 is the status these tests expect whenever reading and logging succeeded but passes were
    // not delivered.
    EXPECT_EQ(o.exitStatus, 7) << o.err;
    EXPECT_EQ(Occurrences(o.out, "  Read Success\n"), 4u) << o.out;
    // 5 lines are expected: the header plus 4 rows.
    EXPECT_EQ(Lines(test::ReadFileBytes(log)).size(), 5u);
    EXPECT_EQ(Occurrences(o.err, "kxr monitor: MQTT broker " + broker127 +
                                     " refused the login: Connection Refused: not authorised; "
                                     "monitoring goes on\n"),
              1u)
        << o.err;
    EXPECT_NE(o.err.find("4 not delivered"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("wrong-word"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("wr%6Fng"), std::string::npos) << o.err;

    // The right password from the file (over the one in the address) and from the
    // environment: the passes arrive.
    test::WriteFileBytes(dir.File("password"), "s3cret-word\n");
    // The password file is given as well as the "wrong" password in the address, and this run's
    // success shows that the file takes precedence.
    o = kxr.Exec("monitor" + OnBoard() + "--count 2 --interval 100 --board-id b2 --mqtt " +
                 "mqtt://bench:wrong@" + broker127 + " --mqtt-password-file " +
                 dir.File("password"));
    EXPECT_EQ(o.exitStatus, 0) << o.err;
    // Here the address carries only a user name, and the password comes from KXR_MQTT_PASSWORD.
    o = kxr.Exec("monitor" + OnBoard() + "--count 2 --interval 100 --board-id b3 --mqtt " +
                     "mqtt://bench@" + broker127,
                 test::KxrProgram::Output::Separate, "env KXR_MQTT_PASSWORD=s3cret-word");
    EXPECT_EQ(o.exitStatus, 0) << o.err;
    EXPECT_EQ(o.err.find("s3cret"), std::string::npos) << o.err;
}

// mqtts:// with --mqtt-ca: the passes arrive over TLS. A broker whose certificate another CA
// signed is not trusted: a message says why, and monitoring and the log go on.
TEST_F(MonitorMqtt, TlsTrustsTheGivenCaOnly) {
    // UseTls and MakeTestCa both call the openssl command-line tool.
    if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl";
    std::string error;
    // This must happen before StartBroker, so the configuration includes the TLS listener.
    ASSERT_TRUE(broker.UseTls(error)) << error;
    ASSERT_TRUE(StartBroker());
    // The subscriber uses the plain port. Both listeners belong to one broker, so passes published
    // over TLS still reach it.
    test::Subscriber sub(broker.Port(), {"kxr/#"});
    ASSERT_TRUE(sub.Connect(error)) << error;
    const std::string tls = "mqtts://127.0.0.1:" + std::to_string(broker.TlsPort());

    auto o = kxr.Exec("monitor" + OnBoard() + "--count 2 --interval 100 --board-id t1 --mqtt " +
                      tls + " --mqtt-ca " + broker.TlsCaFile());
    EXPECT_EQ(o.exitStatus, 0) << o.err;
    ASSERT_TRUE(sub.WaitFor("kxr/t1/state", 2, 5s));
    EXPECT_EQ(PassNumbers(sub.On("kxr/t1/state")), Counting(1, 2));

    // This makes a second, unrelated CA. The broker's certificate is not signed by it, so the
    // handshake must fail.
    ASSERT_TRUE(test::MakeTestCa(dir, "stranger", error)) << error;
    const std::string log = dir.File("tls.xls");
    o = kxr.Exec("monitor" + OnBoard() + "--count 3 --interval 200 --board-id t2 --log " + log +
                 " --mqtt " + tls + " --mqtt-ca " + dir.File("stranger.pem"));
    EXPECT_EQ(o.exitStatus, 7) << o.err;
    EXPECT_EQ(Occurrences(o.err, "the TLS handshake failed; is --mqtt-ca the broker's CA?"), 1u)
        << o.err;
    // 4 lines are expected: the header plus 3 rows, so logging went on without the broker.
    EXPECT_EQ(Lines(test::ReadFileBytes(log)).size(), 4u);
    EXPECT_TRUE(sub.On("kxr/t2/").empty());
}

// No broker at all: monitoring and the log go on, the queue keeps the newest passes, and
// the end says what was dropped and not delivered.
TEST_F(MonitorMqtt, WithoutABrokerTheQueueKeepsTheNewestAndTheLossIsTold) {
    ASSERT_TRUE(StartBroker());
    // The port was just in use by the broker and is now closed, so a connection is refused at once
    // instead of timing out.
    broker.Stop();  // its port is now closed
    const std::string log = dir.File("alone.xls");
    // 5 passes with a queue of 2 leave the 2 newest waiting and drop the 3 oldest, which gives the
    // totals in the final line checked below.
    const auto o = kxr.Exec("monitor" + OnBoard() + "--count 5 --interval 100 --mqtt-queue 2 " +
                            "--board-id alone --log " + log + " --mqtt " + Url());
    EXPECT_EQ(o.exitStatus, 7) << o.err;
    EXPECT_EQ(Occurrences(o.out, "  Read Success\n"), 5u) << o.out;
    EXPECT_EQ(Lines(test::ReadFileBytes(log)).size(), 6u);
    const std::string broker127 = "127.0.0.1:" + std::to_string(broker.Port());
    EXPECT_EQ(Occurrences(o.err, "kxr monitor: MQTT broker " + broker127 +
                                     " not reachable (Connection refused); monitoring goes on "
                                     "and passes wait in the queue\n"),
              1u)
        << o.err;
    // Three passes are dropped, but the warning about the full queue must appear only once.
    EXPECT_EQ(Occurrences(o.err,
                          "kxr monitor: MQTT queue full (2 passes): dropping the oldest; "
                          "monitoring goes on\n"),
              1u)
        << o.err;
    EXPECT_NE(o.err.find("kxr monitor: MQTT broker " + broker127 +
                         ": 0 passes published, 2 not delivered, 3 dropped from the full queue\n"),
              std::string::npos)
        << o.err;
}

// With --metrics beside --mqtt, the served page carries the MQTT board id and the
// publisher's counts, which a pass with data moves on.
TEST_F(MonitorMqtt, TheMetricsCarryTheBoardIdAndThePublishedCount) {
    ASSERT_TRUE(StartBroker());
    // The metrics are served on a separate loopback port.
    const int metricsPort = test::FreeLoopbackPort();
    const pid_t pid =
        kxr.Start("monitor" + OnBoard() + "--count 12 --interval 250 --board-id rack-7 --mqtt " +
                  Url() + " --metrics 127.0.0.1:" + std::to_string(metricsPort));
    // The regular expression captures the published count for board "rack-7".
    const std::regex published(R"(kxr_mqtt_messages_published_total\{board="rack-7"\} (\d+))");
    long long seen = 0;
    std::string page;
    // The loop polls up to 100 times at 50 ms each, about 5 s, until at least 2 publishes are
    // counted. The 12 passes at 250 ms last about 3 s.
    for (int i = 0; i < 100 && seen < 2; ++i) {
        std::this_thread::sleep_for(50ms);
        page = test::HttpGet(metricsPort, "/metrics").body;
        std::smatch m;
        if (std::regex_search(page, m, published)) seen = std::stoll(m[1]);
    }
    EXPECT_GE(seen, 2) << page;
    EXPECT_NE(page.find("kxr_pack_voltage_volts{board=\"rack-7\"}"), std::string::npos) << page;
    // The broker is up, so nothing should have been dropped.
    EXPECT_NE(page.find("kxr_mqtt_messages_dropped_total{board=\"rack-7\"} 0"), std::string::npos)
        << page;
    EXPECT_EQ(test::KxrProgram::WaitForExit(pid), 0) << test::ReadFileBytes(kxr.OutFile());
}

// Option errors exit with 2, and an unreadable password file exits with 4. A password given in the
// address is shown as *** in the message.
TEST_F(MonitorMqtt, BadOptionsAreUsageErrorsThatHideThePassword) {
    struct Case {
        const char* args;
        int exitStatus;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {"--mqtt http://h",                    2, "kxr monitor: bad --mqtt 'http://h': the address starts with mqtt:// or mqtts://\n"},
        {"--mqtt mqtt://u:topsecret@h:0",      2, "kxr monitor: bad --mqtt 'mqtt://u:***@h:0': bad port '0' (1 to 65535)\n"},
        {"--mqtt mqtt://h --mqtt-queue 0",     2, "kxr monitor: bad --mqtt-queue '0' (1 to 10000000)\n"},
        {"--mqtt mqtt://h --mqtt-prefix a/#",  2, "kxr monitor: bad --mqtt-prefix 'a/#' (not empty, no '+' or '#', no '/' at either end)\n"},
        {"--mqtt mqtt://h --mqtt-ca ca.pem",   2, "kxr monitor: --mqtt-ca needs an mqtts:// address\n"},
        {"--ha-discovery",                     2, "kxr monitor: the MQTT options need --mqtt URL\n"},
        {"--mqtt mqtt://h --mqtt-password-file /nonexistent/pw", 4,
         "kxr monitor: cannot read --mqtt-password-file '/nonexistent/pw': No such file or directory\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // With --count 1 a bad case is cheap. An empty stdout shows that the program stopped
        // before reading any pass.
        const auto o = kxr.Exec("monitor" + OnBoard() + "--count 1 " + c.args);
        EXPECT_EQ(o.exitStatus, c.exitStatus) << c.args;
        EXPECT_EQ(o.err, c.message) << c.args;
        EXPECT_EQ(o.out, "") << c.args;
    }
}

}  // namespace
}  // namespace kxr
