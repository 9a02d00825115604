/*
 * Runs a private mosquitto process for a test and gives the test libmosquitto subscribers to
 * observe it. RequireLogin and UseTls only prepare files and ports, and Start later turns that
 * state into the broker's configuration, so both must come before the first Start. Stop kills and
 * reaps the process but keeps the port, so a later Start brings the broker back at the same
 * address with its persisted state. Each Subscriber's callbacks run on its own libmosquitto
 * network thread and append to a mutex-guarded list, which the test thread polls through Messages,
 * On and WaitFor. MakeTestCa and RunPython call the openssl and python3 command-line tools, with
 * their output in files under the temporary dir.
 */
#include "mosquitto_broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

// environ is passed to posix_spawn, so the broker inherits the test's environment.
extern char** environ;

namespace kxr::test {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(5);
constexpr auto kStopLimit = std::chrono::seconds(5);
constexpr auto kPoll = std::chrono::milliseconds(20);

// Binding port 0 on loopback lets the kernel pick an unused port, which is read back and then
// released. The result is 0 if the bind or getsockname call fails.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// This is a plain TCP connect, so it also works for the TLS listener without a handshake. It tells
// only that the port is being listened on.
bool Accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    ::close(s);
    return ok;
}

// mosquitto_lib_init must run once per process, before the first mosquitto_new of any Subscriber.
std::once_flag g_libraryReady;

// Runs a shell command with its output in `dir`/openssl.out; the output is the error.
bool Openssl(const TempDir& dir, const std::string& command, std::string& error) {
    // stdout and stderr both go to openssl.out, which becomes the error text when the exit status
    // is not 0.
    if (std::system((command + " >" + dir.File("openssl.out") + " 2>&1").c_str()) == 0) return true;
    error = "openssl failed: " + ReadFileBytes(dir.File("openssl.out"));
    return false;
}

}  // namespace

bool MosquittoBroker::Installed() {
    struct stat st {};
    return ::stat(kProgram, &st) == 0;
}

MosquittoBroker::~MosquittoBroker() {
    Stop();
}

// With -c, mosquitto_passwd creates the file anew, and -b takes the password from the command
// line. passwordFile_ is what makes Start turn anonymous access off.
bool MosquittoBroker::RequireLogin(const std::string& user, const std::string& password,
                                   std::string& error) {
    passwordFile_ = dir_.File("passwords");
    const std::string cmd = "mosquitto_passwd -b -c " + passwordFile_ + " " + user + " " +
                            password + " >" + dir_.File("passwd.out") + " 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        error = "mosquitto_passwd failed: " + ReadFileBytes(dir_.File("passwd.out"));
        return false;
    }
    return true;
}

// The CA is a self-signed P-256 certificate valid for 2 days, and -nodes leaves its key
// unencrypted.
bool MakeTestCa(const TempDir& dir, const std::string& name, std::string& error) {
    return Openssl(dir,
                   "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                   "-days 2 -subj /CN=" +
                       name + " -keyout " + dir.File(name + ".key") + " -out " +
                       dir.File(name + ".pem"),
                   error);
}

bool MosquittoBroker::UseTls(std::string& error) {
    if (!MakeTestCa(dir_, "ca", error)) return false;
    WriteFileBytes(dir_.File("server.ext"), "subjectAltName=IP:127.0.0.1\n");
    if (!Openssl(dir_,
                 "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                 "-subj /CN=127.0.0.1 -keyout " +
                     dir_.File("server.key") + " -out " + dir_.File("server.csr"),
                 error) ||
        !Openssl(dir_,
                 "openssl x509 -req -days 2 -in " + dir_.File("server.csr") + " -CA " +
                     dir_.File("ca.pem") + " -CAkey " + dir_.File("ca.key") +
                     " -CAcreateserial -extfile " + dir_.File("server.ext") + " -out " +
                     dir_.File("server.pem"),
                 error))
        return false;
    if (port_ == 0) port_ = FreePort();
    // A port number that was just released may come back from the next call, so the loop draws
    // again until the TLS port differs from the plain one.
    do tlsPort_ = FreePort();
    while (tlsPort_ == port_);
    return true;
}

bool MosquittoBroker::Start(std::string& error) {
    // If the broker is already running, nothing is done and true is returned.
    if (pid_ > 0) return true;
    if (port_ == 0) port_ = FreePort();
    std::string conf = "listener " + std::to_string(port_) + " 127.0.0.1\n";
    conf += passwordFile_.empty() ? "allow_anonymous true\n"
                                  : "allow_anonymous false\npassword_file " + passwordFile_ + "\n";
    // The certfile and keyfile lines belong to the listener declared just before them, so only the
    // TLS port speaks TLS.
    if (tlsPort_ != 0)
        conf += "listener " + std::to_string(tlsPort_) + " 127.0.0.1\ncertfile " +
                dir_.File("server.pem") + "\nkeyfile " + dir_.File("server.key") + "\n";
    // Persistence in the temporary dir lets a broker restarted by Stop and Start reload its
    // retained messages and its non-clean sessions.
    conf += "persistence true\npersistence_location " + dir_.Path() + "/\n";
    conf += "log_dest file " + dir_.File("mosquitto.log") + "\n";
    // Started by root, the broker would become the user "mosquitto", who cannot write here.
    if (const passwd* me = ::getpwuid(::getuid()))
        conf += "user " + std::string(me->pw_name) + "\n";
    WriteFileBytes(dir_.File("mosquitto.conf"), conf);
    const std::string confPath = dir_.File("mosquitto.conf");
    const char* argv[] = {kProgram, "-c", confPath.c_str(), nullptr};
    // What it says before its log is open goes to a file too, not into the test's output.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    const std::string console = dir_.File("mosquitto.console");
    // stdout is appended to mosquitto.console, so the output of every restart is kept, and stderr
    // is duplicated onto it.
    posix_spawn_file_actions_addopen(&files, 1, console.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    const int spawned =
        ::posix_spawn(&pid_, kProgram, &files, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        pid_ = -1;
        error = "cannot start mosquitto";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    // The loop polls until every configured listener accepts. A broker that exits early is reaped
    // and reported with its log, and one that is still not ready after kStartLimit is stopped.
    while (!Accepts(port_) || (tlsPort_ != 0 && !Accepts(tlsPort_))) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error = "mosquitto ended: " + ReadFileBytes(dir_.File("mosquitto.log"));
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            Stop();
            error = "mosquitto did not take connections within 5 s";
            return false;
        }
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

// SIGTERM lets mosquitto shut down and save its persistence. SIGKILL follows only after
// kStopLimit. pid_ = -1 lets a later Start spawn again on the same port.
void MosquittoBroker::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(kPoll);
    }
    pid_ = -1;
}

Subscriber::Subscriber(int port, std::vector<std::string> topics, const std::string& id,
                       bool persistent)
    : port_(port), topics_(std::move(topics)) {
    std::call_once(g_libraryReady, [] { mosquitto_lib_init(); });
    // An empty id passes NULL, so the library picks a client id. The clean session flag is
    // !persistent. `this` is the user data that every callback casts back, which is why copying is
    // deleted.
    client_ = mosquitto_new(id.empty() ? nullptr : id.c_str(), !persistent, this);
    mosquitto_connect_callback_set(client_, &Subscriber::OnConnect);
    mosquitto_subscribe_callback_set(client_, &Subscriber::OnSubscribe);
    mosquitto_message_callback_set(client_, &Subscriber::OnMessage);
    // Reconnect attempts are spaced a fixed 1 s apart, with no backoff, so the loop thread rejoins
    // a restarted broker quickly.
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
}

// disconnect comes first, then loop_stop with force joins the network thread, so no callback runs
// after mosquitto_destroy.
Subscriber::~Subscriber() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, true);
    mosquitto_destroy(client_);
}

// The keepalive is 30 s. OnConnect subscribes to each topic separately, so one acknowledgement per
// topic brings subscribed_ up to topics_.size().
bool Subscriber::Connect(std::string& error) {
    if (mosquitto_connect(client_, "127.0.0.1", port_, 30) != MOSQ_ERR_SUCCESS) {
        error = "the subscriber cannot connect";
        return false;
    }
    mosquitto_loop_start(client_);
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (subscribed_ >= static_cast<int>(topics_.size())) return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            error = "the subscriptions were not acknowledged within 5 s";
            return false;
        }
        std::this_thread::sleep_for(kPoll);
    }
}

// This runs on the network thread at every connect and reconnect. A refused login (rc != 0)
// subscribes nothing, so Connect fails after its 5 s wait.
void Subscriber::OnConnect(mosquitto* m, void* self, int rc) {
    auto* s = static_cast<Subscriber*>(self);
    if (rc != 0) return;
    for (const std::string& t : s->topics_) mosquitto_subscribe(m, nullptr, t.c_str(), 2);
}

void Subscriber::OnSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto* s = static_cast<Subscriber*>(self);
    std::lock_guard<std::mutex> lock(s->mutex_);
    // A reconnect acknowledges its subscriptions again, so this count can exceed topics_.size(),
    // which is why Connect compares with >=.
    ++s->subscribed_;
}

void Subscriber::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* s = static_cast<Subscriber*>(self);
    std::lock_guard<std::mutex> lock(s->mutex_);
    // The payload is copied with its explicit length, so it needs no terminating NUL. The retain
    // flag is kept so tests can tell retained deliveries from live ones.
    s->messages_.push_back({message->topic,
                            std::string(static_cast<const char*>(message->payload),
                                        static_cast<size_t>(message->payloadlen)),
                            message->retain});
}

std::vector<Subscriber::Message> Subscriber::Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The list is copied under the lock, so callers can iterate without holding it while the
    // network thread keeps appending.
    return messages_;
}

std::vector<Subscriber::Message> Subscriber::On(const std::string& topicPrefix) const {
    std::vector<Message> out;
    for (const Message& m : Messages())
        if (m.topic.rfind(topicPrefix, 0) == 0) out.push_back(m);
    return out;
}

// This polls every 20 ms and returns true as soon as `count` is reached. Messages may still arrive
// afterwards, which is why tests sleep before checking exact counts.
bool Subscriber::WaitFor(const std::string& topicPrefix, size_t count,
                         std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (On(topicPrefix).size() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

std::string RunPython(const std::string& script, const std::string& input, const TempDir& dir,
                      int* exitStatus) {
    WriteFileBytes(dir.File("check.py"), script);
    const std::string out = dir.File("check.out");
    // stderr is merged into the output, so a Python traceback becomes the returned text and fails
    // the caller's comparison.
    const std::string cmd = "python3 " + dir.File("check.py") + " <" + input + " >" + out + " 2>&1";
    const int status = std::system(cmd.c_str());
    // -1 is reported when python3 did not exit normally.
    if (exitStatus) *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ReadFileBytes(out);
}

}  // namespace kxr::test
