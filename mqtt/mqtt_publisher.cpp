/*
 * Sends pass JSON to an MQTT broker through libmosquitto on a thread of its own. Other threads
 * call Publish, SetRetained and Counts, which share the bounded queue and flags with that thread
 * under mutex_ and wake it through an eventfd. Run connects asynchronously with a doubling backoff
 * and hands messages to the client through HandOver. It then drives the socket with poll and the
 * client's read, write and misc loop calls, which is where the connect, disconnect and publish
 * callbacks run. Stop sets a flush deadline, after which ShutdownStep sends a retained "offline",
 * waits a short time for its acknowledgment and disconnects cleanly before the thread ends.
 */
#include "mqtt_publisher.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace kxr::mqtt {
namespace {

// While the run ends, the thread looks at the flush and the "offline" acknowledgment this
// often.
constexpr int kStopTickMs = 20;

// Library setup happens once per process, however many publishers start.
std::once_flag g_libraryReady;

// For these codes, HandOver marks the message as sent and waits for its acknowledgment; any other
// code returns it to the queue for a later try.
bool Queued(int rc) {
    // The client keeps a QoS 1 message it could not write yet and sends it after the reconnect.
    return rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST ||
           rc == MOSQ_ERR_ERRNO;
}

// A non-zero saved errno is preferred for MOSQ_ERR_ERRNO. The trailing full stop is dropped so the
// text fits inside parentheses.
std::string ClientError(int rc, int savedErrno) {
    if (rc == MOSQ_ERR_ERRNO && savedErrno != 0) return std::strerror(savedErrno);
    if (rc == MOSQ_ERR_EAI) return "the host name does not resolve";
    if (rc == MOSQ_ERR_TLS) return "the TLS handshake failed; is --mqtt-ca the broker's CA?";
    std::string text = mosquitto_strerror(rc);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// "Connection Refused: not authorised." without its full stop, to go inside a sentence.
std::string RefusalText(int rc) {
    std::string text = mosquitto_connack_string(rc);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// A deadline already passed gives 0. No value goes above kLoopTickMs, so the loop checks for a
// stop at least that often.
int PollTimeoutMs(std::chrono::steady_clock::duration until) {
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(until).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, kLoopTickMs));
}

}  // namespace

MqttPublisher::MqttPublisher(PublisherConfig config, Notice notice)
    : config_(std::move(config)), notice_(std::move(notice)), queue_(config_.queueLimit) {}

// A zero flush limit skips waiting for the queue. The client is destroyed only after Stop has
// joined the thread, because Run uses it until then.
MqttPublisher::~MqttPublisher() {
    Stop(std::chrono::milliseconds(0));
    if (client_) mosquitto_destroy(client_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

// On any failure return client_ stays allocated, and the destructor frees it.
bool MqttPublisher::Start(std::string& error) {
    std::call_once(g_libraryReady, [] { mosquitto_lib_init(); });
    // `this` is the client's user data, which the static callbacks cast back to the publisher.
    client_ = mosquitto_new(nullptr, true, this);
    if (!client_) {
        error = "cannot make an MQTT client: " + std::string(std::strerror(errno));
        return false;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    const MqttUrl& url = config_.url;
    if (!url.user.empty() &&
        mosquitto_username_pw_set(client_, url.user.c_str(),
                                  url.password ? url.password->c_str() : nullptr) !=
            MOSQ_ERR_SUCCESS) {
        error = "the user name or password is not valid UTF-8";
        return false;
    }
    // The broker publishes this retained "offline" itself if the connection drops without a clean
    // disconnect.
    if (mosquitto_will_set(client_, config_.availabilityTopic.c_str(),
                           static_cast<int>(std::strlen(kOfflinePayload)), kOfflinePayload, 1,
                           true) != MOSQ_ERR_SUCCESS) {
        error = "bad availability topic '" + config_.availabilityTopic + "'";
        return false;
    }
    // Without a CA file, TLS verifies against the system's certificate store.
    if (url.tls) {
        if (config_.caFile.empty()) {
            mosquitto_int_option(client_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else if (mosquitto_tls_set(client_, config_.caFile.c_str(), nullptr, nullptr, nullptr,
                                     nullptr) != MOSQ_ERR_SUCCESS) {
            error = "cannot use the CA file " + config_.caFile;
            return false;
        }
    }
    mosquitto_connect_callback_set(client_, &MqttPublisher::OnConnect);
    mosquitto_disconnect_callback_set(client_, &MqttPublisher::OnDisconnect);
    mosquitto_publish_callback_set(client_, &MqttPublisher::OnPublish);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        error = "cannot make an event descriptor: " + std::string(std::strerror(errno));
        return false;
    }
    // The first connection attempt is due at once.
    nextAttempt_ = Clock::now();
    thread_ = std::thread([this] { Run(); });
    return true;
}

// Once a stop is requested, new payloads are ignored.
void MqttPublisher::Publish(std::string payload) {
    bool tell = false;
    size_t limit = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopRequested_) return;
        // The notice is given only once per drop episode. OnPublish clears dropEpisode_ again, and
        // the notice itself runs outside the lock so that it may call back into Counts.
        if (queue_.Push(std::move(payload)) && !dropEpisode_) {
            dropEpisode_ = true;
            tell = true;
            limit = config_.queueLimit;
        }
    }
    if (tell && notice_)
        notice_("MQTT queue full (" + std::to_string(limit) +
                " passes): dropping the oldest; monitoring goes on");
    Wake();
}

// The whole retained set is replaced. It goes out on the next HandOver while connected, and again
// after every reconnect through announce_.
void MqttPublisher::SetRetained(std::vector<RetainedMessage> messages) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        retained_ = std::move(messages);
        retainedChanged_ = true;
    }
    Wake();
}

MqttCounts MqttPublisher::Counts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return MqttCounts{queue_.Acknowledged(), queue_.Dropped(), queue_.Size()};
}

// Only the first call sets the deadline, so repeated calls do not extend it. reconnectNow_ makes a
// disconnected client try at once, giving the flush a chance.
MqttPublisher::StopResult MqttPublisher::Stop(std::chrono::milliseconds flushLimit) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopRequested_) {
            stopRequested_ = true;
            flushUntil_ = Clock::now() + flushLimit;
            reconnectNow_ = true;
        }
    }
    Wake();
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return StopResult{queue_.Size(), queue_.Dropped(), queue_.Acknowledged()};
}

// Each write adds to the eventfd's counter. A failed write is ignored, since any pending count
// already wakes the poll.
void MqttPublisher::Wake() {
    if (wakeFd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof(one));
}

// Repeats of the same problem are told only once. An empty problem after a told one reports that
// the broker is connected again.
void MqttPublisher::Tell(const std::string& problem) {
    if (problem == lastProblem_) return;
    const bool over = problem.empty();
    lastProblem_ = problem;
    if (!notice_) return;
    if (over)
        notice_("MQTT broker " + BrokerName(config_.url) + " connected");
    else
        notice_(problem);
}

void MqttPublisher::OnConnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    const std::string broker = BrokerName(p->config_.url);
    if (rc != 0) {
        // attemptRefused_ keeps the disconnect that follows a refusal from adding a second, "not
        // reachable" notice.
        p->attemptRefused_ = true;
        const bool login = rc == 4 || rc == 5;  // bad user name or password; not authorised
        p->Tell("MQTT broker " + broker +
                (login ? " refused the login: " : " refused the connection: ") + RefusalText(rc) +
                "; monitoring goes on");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(p->mutex_);
        p->connected_ = true;
        // announce_ makes the next HandOver send "online" and the whole retained set.
        p->announce_ = true;
    }
    // A successful connection resets the backoff, so the next loss retries quickly.
    p->backoffMs_ = kReconnectFirstMs;
    p->everConnected_ = true;
    p->Tell(std::string());
}

void MqttPublisher::OnDisconnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    // errno is saved before any other call can overwrite it.
    const int savedErrno = errno;
    p->disconnectSeen_ = true;
    p->Disconnected(rc, savedErrno);
}

void MqttPublisher::Disconnected(int rc, int savedErrno) {
    bool wasConnected = false;
    bool stopping = false;
    size_t queued = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wasConnected = connected_;
        connected_ = false;
        stopping = stopRequested_;
        queued = queue_.Size();
        changed_.notify_all();
    }
    // A clean disconnect during a stop is expected and told to no one.
    if (rc == MOSQ_ERR_SUCCESS && stopping) return;
    const std::string broker = BrokerName(config_.url);
    if (wasConnected)
        Tell("MQTT broker " + broker + " lost (" + ClientError(rc, savedErrno) +
             "); passes wait in the queue (" + std::to_string(queued) + " now, up to " +
             std::to_string(config_.queueLimit) + "); monitoring goes on");
    else if (!attemptRefused_)
        Tell("MQTT broker " + broker + " not reachable (" + ClientError(rc, savedErrno) +
             "); monitoring goes on and passes wait in the queue");
}

// dropEpisode_ is cleared when the queue accepts the mid as one of its messages, so a later
// overflow is told again. Matching offlineMid_ lets ShutdownStep stop waiting.
void MqttPublisher::OnPublish(mosquitto*, void* self, int mid) {
    auto* p = static_cast<MqttPublisher*>(self);
    std::lock_guard<std::mutex> lock(p->mutex_);
    if (p->queue_.Acknowledge(mid)) p->dropEpisode_ = false;
    if (mid == p->offlineMid_) p->offlineAcked_ = true;
    p->changed_.notify_all();
}

// "online" and the retained messages are published first, without tracking their mids. After them,
// at most one queued payload is handed over per call.
void MqttPublisher::HandOver() {
    bool online = false;
    bool retained = false;
    std::vector<RetainedMessage> messages;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!connected_) return;
        online = announce_;
        retained = announce_ || retainedChanged_;
        if (retained) messages = retained_;
        announce_ = false;
        retainedChanged_ = false;
    }
    if (online)
        mosquitto_publish(client_, nullptr, config_.availabilityTopic.c_str(),
                          static_cast<int>(std::strlen(kOnlinePayload)), kOnlinePayload, 1, true);
    for (const RetainedMessage& m : messages)
        mosquitto_publish(client_, nullptr, m.topic.c_str(), static_cast<int>(m.payload.size()),
                          m.payload.data(), 1, true);

    // The payload is copied out under the lock, so mosquitto_publish runs without holding mutex_.
    std::string payload;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string* next = queue_.NextToSend();
        if (!next) return;
        payload = *next;
        queue_.MarkHandingOver();
    }
    int mid = 0;
    const int rc = mosquitto_publish(client_, &mid, config_.stateTopic.c_str(),
                                     static_cast<int>(payload.size()), payload.data(), 1, false);
    std::lock_guard<std::mutex> lock(mutex_);
    if (Queued(rc))
        queue_.MarkSent(mid);
    else
        queue_.Unsend();
}

// Returns true when Run should end. While the queue is not empty and the flush deadline has not
// passed, it waits. Then, if not connected, it ends at once; otherwise it publishes "offline". It
// waits for the acknowledgment, a lost connection or offlineUntil_, whichever comes first, and
// then disconnects.
bool MqttPublisher::ShutdownStep() {
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopRequested_) return false;
        if (!offlineSent_) {
            if (queue_.Size() > 0 && now < flushUntil_) return false;
            if (!connected_) return true;  // the broker has the will, or never heard of us
        } else if (!offlineAcked_ && connected_ && now < offlineUntil_) {
            return false;
        }
    }
    if (!offlineSent_) {
        int mid = -1;
        mosquitto_publish(client_, &mid, config_.availabilityTopic.c_str(),
                          static_cast<int>(std::strlen(kOfflinePayload)), kOfflinePayload, 1, true);
        std::lock_guard<std::mutex> lock(mutex_);
        offlineMid_ = mid;
        offlineSent_ = true;
        offlineUntil_ = now + std::chrono::milliseconds(kOfflineAckMs);
        return false;
    }
    // A clean disconnect: the broker drops the will, "offline" is already retained.
    mosquitto_disconnect(client_);
    // The thread exits right after this, so one write is tried here to push the disconnect out.
    if (mosquitto_socket(client_) >= 0 && mosquitto_want_write(client_))
        mosquitto_loop_write(client_, 1);
    return true;
}

void MqttPublisher::Run() {
    for (;;) {
        if (ShutdownStep()) break;
        bool stopping = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping = stopRequested_;
            if (reconnectNow_) {
                reconnectNow_ = false;
                if (!connected_) nextAttempt_ = Clock::now();
            }
        }
        // No connection attempt is made after "offline" was sent. The first attempt passes the
        // host and port; later ones reuse them through reconnect. The delay doubles after each
        // attempt up to kReconnectMaxMs.
        if (mosquitto_socket(client_) < 0 && !offlineSent_ && Clock::now() >= nextAttempt_) {
            attemptRefused_ = false;
            errno = 0;
            const MqttUrl& url = config_.url;
            const int rc = everStarted_ ? mosquitto_reconnect_async(client_)
                                        : mosquitto_connect_async(client_, url.host.c_str(),
                                                                  url.port, kKeepAliveSeconds);
            const int savedErrno = errno;
            everStarted_ = true;
            nextAttempt_ = Clock::now() + std::chrono::milliseconds(backoffMs_);
            backoffMs_ = std::min(backoffMs_ * 2, kReconnectMaxMs);
            if (rc != MOSQ_ERR_SUCCESS)
                Tell("MQTT broker " + BrokerName(url) + " not reachable (" +
                     ClientError(rc, savedErrno) +
                     "); monitoring goes on and passes wait in the queue");
        }
        HandOver();

        // Slot 0 is the wake descriptor. Slot 1 is the client's socket, filled in only when one
        // exists.
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, 0, 0}};
        const int sock = mosquitto_socket(client_);
        int timeout = kLoopTickMs;
        if (sock >= 0) {
            fds[1] = {sock,
                      static_cast<short>(POLLIN | (mosquitto_want_write(client_) ? POLLOUT : 0)),
                      0};
        } else {
            timeout = PollTimeoutMs(nextAttempt_ - Clock::now());
        }
        // While stopping, the tick is shortened so the flush deadline and "offline" acknowledgment
        // are checked often.
        if (stopping) timeout = std::min(timeout, kStopTickMs);
        ::poll(fds, sock >= 0 ? 2 : 1, timeout);
        // Reading resets the eventfd counter, so the next poll blocks again.
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof(count));
        }
        if (sock >= 0) {
            // A failed TLS handshake comes back only as the loop call's result, without the
            // disconnect callback: it is told here as the callback would tell it.
            disconnectSeen_ = false;
            int rc = MOSQ_ERR_SUCCESS;
            int savedErrno = 0;
            errno = 0;
            if (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) {
                rc = mosquitto_loop_read(client_, 1);
                savedErrno = errno;
            }
            if (mosquitto_socket(client_) >= 0 &&
                (fds[1].revents & POLLOUT || mosquitto_want_write(client_))) {
                errno = 0;
                const int written = mosquitto_loop_write(client_, 1);
                // A read error takes precedence; the write's result is used only when the read
                // succeeded.
                if (rc == MOSQ_ERR_SUCCESS) {
                    rc = written;
                    savedErrno = errno;
                }
            }
            // NO_CONN is not treated as a new loss, and disconnectSeen_ prevents a second notice
            // when the callback already ran.
            if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN && !disconnectSeen_)
                Disconnected(rc, savedErrno);
        }
        // loop_misc sends keepalive pings and notices a broker that went quiet.
        if (mosquitto_socket(client_) >= 0) mosquitto_loop_misc(client_);
    }
}

}  // namespace kxr::mqtt
