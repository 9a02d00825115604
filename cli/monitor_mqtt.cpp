/*
 * Publishes monitor passes to an MQTT broker. TakeMqttOptions checks --mqtt and its companion
 * options once, before the run, and a MonitorMqtt then receives every pass through OnPass. The
 * first pass that opened the port calls Begin, which settles the board id (from --board-id, from
 * the board's three texts read like the parameter page, or from hardware version and port). Begin
 * then starts a publisher on PREFIX/ID/state and PREFIX/ID/availability. Later passes with a fresh
 * pack are published, and Finish flushes them and reports what never reached the broker.
 */
#include "monitor_mqtt.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interrupt.h"
#include "link/port_job.h"
#include "mqtt/board_id.h"
#include "mqtt/ha_discovery.h"
#include "params/read_worker.h"
#include "params/setting_flow.h"
#include "platform/cp936.h"
#include "port_options.h"

namespace kxr::cli {
namespace {

// Upper bound for --mqtt-queue; the lower bound is 1.
constexpr long long kMaxQueue = 10000000;

void Say(const std::string& text) {
    std::fprintf(stderr, "kxr monitor: %s\n", text.c_str());
}

// The first line of the file, without its line end; empty with `error` set when unreadable.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    password.clear();
    // Reads bytes up to the first newline or the end of the file. An empty file gives an empty
    // password and returns true.
    for (int c = std::fgetc(f); c != EOF && c != '\n'; c = std::fgetc(f))
        password += static_cast<char>(c);
    // The error flag must be read before fclose, which ends the stream.
    const bool bad = std::ferror(f);
    std::fclose(f);
    // Drops the carriage return that a CRLF file leaves before the newline.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (bad) error = "read error";
    return !bad;
}

// The board's three texts, read the way the parameter page reads them; false when the read
// did not end well (`why` then says how).
bool ReadBoardTexts(std::string texts[kTextCount], std::string& why) {
    ParamRecord record{};
    int result = 0;
    ParamJob job;
    job.result = &result;
    job.record = &record;
    job.heldWaitMs = kReadPortWaitMs;
    // The parameter read runs only once the port is held. After kReadPortWaitMs of waiting it
    // gives up with "the port stayed busy".
    if (!TakePortWithin(kReadPortWaitMs)) {
        why = "the port stayed busy";
        return false;
    }
    const ParamReadOutcome outcome = ReadParamsThread(job);
    // A result of 1 is a finished read. Otherwise a known failing register is put in front of the
    // error text, e.g. register 26 gives "register 0x1A: " followed by the error's text.
    if (result != 1) {
        char where[32] = "";
        if (outcome.failedRegister >= 0)
            std::snprintf(where, sizeof(where), "register 0x%02X: ", outcome.failedRegister);
        why = where + std::string(ErrorText(outcome.why));
        return false;
    }
    // The board stores its texts in CP936; they are converted to UTF-8 for ids and discovery
    // names.
    for (int i = 0; i < kTextCount; ++i) texts[i] = Cp936ToUtf8(RecordText(record, i));
    return true;
}

}  // namespace

std::optional<MqttOptions> TakeMqttOptions(Args& args, bool& ok, int& exitCode) {
    ok = true;
    std::string urlText, value, passwordFile;
    // Every companion option is taken out before --mqtt is checked, so none is left behind for the
    // command. `given` records whether any of them appeared.
    const bool wanted = TakeOption(args, "--mqtt", urlText);
    MqttOptions o;
    bool given = false;
    given |= TakeOption(args, "--mqtt-ca", o.caFile);
    given |= TakeOption(args, "--mqtt-prefix", o.prefix);
    given |= TakeOption(args, "--board-id", o.boardId);
    o.haDiscovery = TakeFlag(args, "--ha-discovery");
    given |= o.haDiscovery;
    const bool queueGiven = TakeOption(args, "--mqtt-queue", value);
    given |= queueGiven;
    const bool fileGiven = TakeOption(args, "--mqtt-password-file", passwordFile);
    given |= fileGiven;
    // Every refusal prints its message, sets `ok` to false, sets the exit code and yields no
    // options.
    auto fail = [&](const std::string& text, int code) {
        Say(text);
        ok = false;
        exitCode = code;
        return std::nullopt;
    };
    if (!wanted) {
        if (given) return fail("the MQTT options need --mqtt URL", kExitUsage);
        return std::nullopt;
    }
    // The redacted address is made before parsing, so no message ever shows the password.
    o.shownUrl = mqtt::RedactedUrl(urlText);
    const mqtt::MqttUrlResult parsed = mqtt::ParseMqttUrl(urlText);
    if (!parsed.url) return fail("bad --mqtt '" + o.shownUrl + "': " + parsed.error, kExitUsage);
    o.url = *parsed.url;
    if (queueGiven) {
        long long n = 0;
        // ParseInt takes only a whole decimal number, so "0", "1e3" and "20000000" are all
        // refused.
        if (!ParseInt(value, n) || n < 1 || n > kMaxQueue)
            return fail("bad --mqtt-queue '" + value + "' (1 to " + std::to_string(kMaxQueue) + ")",
                        kExitUsage);
        o.queueLimit = static_cast<size_t>(n);
    }
    // An explicit "--mqtt-prefix=" gives an empty prefix, which is refused here. "home/kxr"
    // passes, while "/kxr", "kxr/" and "kxr/#" do not.
    if (o.prefix.empty() || o.prefix.find_first_of("+#") != std::string::npos ||
        o.prefix.front() == '/' || o.prefix.back() == '/')
        return fail(
            "bad --mqtt-prefix '" + o.prefix + "' (not empty, no '+' or '#', no '/' at either end)",
            kExitUsage);
    // The id is reduced to topic-safe characters. If that changes it, the safe form is used and a
    // notice is printed; if nothing is left, it is refused.
    if (!o.boardId.empty()) {
        const std::string safe = mqtt::TopicSafeId(o.boardId);
        if (safe.empty()) return fail("bad --board-id '" + o.boardId + "'", kExitUsage);
        if (safe != o.boardId) Say("board id '" + o.boardId + "' is published as '" + safe + "'");
        o.boardId = safe;
    }
    if (o.url.tls == false && !o.caFile.empty())
        return fail("--mqtt-ca needs an mqtts:// address", kExitUsage);
    // The password: from the file, else from the address, else from the environment.
    if (fileGiven) {
        std::string password, error;
        if (!ReadPasswordFile(passwordFile, password, error))
            return fail("cannot read --mqtt-password-file '" + passwordFile + "': " + error,
                        kExitFileError);
        o.url.password = password;
    } else if (!o.url.password) {
        // The environment variable is read only when neither the file nor the address gave a
        // password.
        if (const char* env = std::getenv(kMqttPasswordVariable)) o.url.password = env;
    }
    // This check runs after every source, so a password set in KXR_MQTT_PASSWORD with an address
    // that has no user also stops here.
    if (o.url.password && o.url.user.empty())
        return fail("an MQTT password needs a user name: mqtt://user@host", kExitUsage);
    return o;
}

MonitorMqtt::MonitorMqtt(MqttOptions options) : options_(std::move(options)) {}

MonitorMqtt::~MonitorMqtt() = default;

bool MonitorMqtt::Begin(const MonitorRun::Pass& pass, const PackStatus& s) {
    boardId_ = options_.boardId;
    // Without --board-id the id comes from the board's texts. texts[0] and texts[1] also give the
    // manufacturer and model used for discovery.
    if (boardId_.empty()) {
        std::string texts[kTextCount];
        std::string why;
        if (ReadBoardTexts(texts, why)) {
            manufacturer_ = texts[0];
            model_ = texts[1];
            boardId_ = mqtt::BoardIdFromTexts(texts[0], texts[1], texts[2]);
            if (boardId_.empty()) why = "they are empty";
        }
        if (boardId_.empty()) {
            // The hardware version goes into the fallback id only when this pass decoded it;
            // otherwise only the port name is used.
            const std::string hardware =
                pass.result.decodedVersion ? Cp936ToUtf8(HardwareVersionBytes(s)) : std::string();
            boardId_ = mqtt::FallbackBoardId(hardware, CurrentPortName());
            Say("cannot name the board from its texts (" + why + "); MQTT board id '" + boardId_ +
                "' (hardware version and port); give --board-id to choose one");
        }
    }
    // With prefix "kxr" and id "pack1" the topics are "kxr/pack1/state" and
    // "kxr/pack1/availability".
    const std::string base = options_.prefix + "/" + boardId_;
    mqtt::PublisherConfig config;
    config.url = options_.url;
    config.caFile = options_.caFile;
    config.stateTopic = base + "/state";
    config.availabilityTopic = base + "/availability";
    config.queueLimit = options_.queueLimit;
    publisher_ =
        std::make_unique<mqtt::MqttPublisher>(config, [](const std::string& text) { Say(text); });
    std::string error;
    // If the start fails, the publisher is dropped. From then on OnPass counts fresh passes in
    // unsent_, and Finish reports them.
    if (!publisher_->Start(error)) {
        Say("MQTT: " + error + "; monitoring goes on without publishing");
        publisher_.reset();
        return false;
    }
    Say("publishing to MQTT broker " + mqtt::BrokerName(options_.url) + " as " + base);
    return true;
}

void MonitorMqtt::OnPass(const MonitorRun::Pass& pass, const std::string& json,
                         const PackStatus& s) {
    // Begin runs once, on the first pass that opened the port, because naming the board reads from
    // it. began_ is set first, so a failed start is not tried again.
    if (!began_ && pass.result.readStatus != kReadStatusOpenFailed) {
        began_ = true;
        Begin(pass, s);
    }
    // A pass without a fresh pack is neither published nor counted as unsent.
    if (!PassHasFreshPack(pass.result)) return;
    if (!publisher_) {
        ++unsent_;
        return;
    }
    if (options_.haDiscovery) {
        const int cells = ShownCellCount(s);
        const int sensors = ShownTempCount(s);
        // The discovery configs depend on the number of cells and sensors. The -1 starting values
        // make the first fresh pass send them.
        if (cells != cells_ || sensors != sensors_) {
            cells_ = cells;
            sensors_ = sensors;
            const std::string base = options_.prefix + "/" + boardId_;
            // The display name is "manufacturer model" when both are known, else the model alone,
            // else the board id.
            std::string name = model_.empty() ? boardId_ : model_;
            if (!model_.empty() && !manufacturer_.empty()) name = manufacturer_ + " " + model_;
            const mqtt::DiscoveryDevice device{boardId_, name, manufacturer_, model_};
            std::vector<mqtt::RetainedMessage> now = mqtt::DiscoveryConfigs(
                device, base + "/state", base + "/availability", cells, sensors);
            // Retained removals for configs that no longer exist are sent first, then the current
            // ones. configs_ keeps the current set for the next comparison.
            std::vector<mqtt::RetainedMessage> all = mqtt::RemovedConfigs(configs_, now);
            all.insert(all.end(), now.begin(), now.end());
            configs_ = now;
            publisher_->SetRetained(std::move(all));
        }
    }
    publisher_->Publish(json);
}

mqtt::MqttCounts MonitorMqtt::Counts() const {
    return publisher_ ? publisher_->Counts() : mqtt::MqttCounts{};
}

bool MonitorMqtt::Finish() {
    if (!publisher_) {
        // Without a publisher the outcome rests on unsent_ alone; it is true only when no fresh
        // pass was left unpublished.
        if (unsent_ > 0)
            Say("MQTT: " + std::to_string(unsent_) + (unsent_ == 1 ? " pass" : " passes") +
                " with data not published");
        return unsent_ == 0;
    }
    const mqtt::MqttPublisher::StopResult r =
        publisher_->Stop(std::chrono::milliseconds(kMqttFlushMs));
    publisher_.reset();
    // Success needs nothing undelivered and nothing dropped. The published count appears only in
    // the failure message.
    if (r.undelivered == 0 && r.dropped == 0) return true;
    Say("MQTT broker " + mqtt::BrokerName(options_.url) + ": " + std::to_string(r.published) +
        " passes published, " + std::to_string(r.undelivered) + " not delivered, " +
        std::to_string(r.dropped) + " dropped from the full queue");
    return false;
}

}  // namespace kxr::cli
