/*
 * Serves a VirtualBoard as a line inside the process. The constructor registers a factory under a
 * unique name, and each open of that name yields a BoardLine whose writes reach Shared::OnWrite.
 * OnWrite feeds the board and returns timestamped LineEvents that carry the answer bytes.
 * Everything the line and the board object share sits in Shared behind one mutex, held through the
 * whole of OnWrite. Shared is held by shared_ptr, so an open line outlives the board object, and a
 * null board then makes the line report the device absent. lineOpen, set by the factory and
 * cleared by the BoardLine destructor, allows one open line at a time.
 */
#include "sim/in_process_board.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "link/in_process_line.h"
#include "platform/port_names.h"
#include "platform/tick.h"

namespace kxr::sim {
namespace {

using Ns = std::chrono::nanoseconds;

// fetch_add keeps the names distinct even when boards are created on several threads at once.
std::atomic<int> g_nextBoard{1};

}  // namespace

// The board's side of its open line. The line may outlive the board object; it then behaves
// as a device that has gone.
struct InProcessBoard::Shared : LinePeer {
    mutable std::mutex mutex;
    VirtualBoard* board = nullptr;  // null once the board object has ended
    bool lineOpen = false;
    bool lineTiming = false;
    uint32_t turnaroundMs = kDefaultTurnaroundMs;
    int hangUps = 0;
    Tap tap;
    // Settings of the open line.
    int baud = 0;
    int bitsPerByte = kBitsPerByte;
    // Reset on each open, so a fresh line has no earlier answer still in flight.
    Ns sendFreeAt{};  // when the board's last answer has left

    void OnConfigure(int lineBaud, int lineBitsPerByte) override {
        std::lock_guard<std::mutex> lock(mutex);
        baud = lineBaud;
        bitsPerByte = lineBitsPerByte;
    }

    bool Present() const override {
        std::lock_guard<std::mutex> lock(mutex);
        return board != nullptr;
    }

    std::vector<LineEvent> OnWrite(const uint8_t* data, size_t n, Ns at) override {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<LineEvent> events;
        if (!board) return events;
        if (tap) tap(data, n, at);
        // The baud is handed to the board before it is fed, so a protocol that judges bytes by the
        // line speed sees the speed these bytes came at.
        board->SetLineBaud(baud);
        const bool timed = lineTiming && baud > 0;
        const Ns byteTime = ByteTime(baud, bitsPerByte);
        // The board takes requests as their bytes arrive; its answers leave one after another.
        Ns requestEnd = at;
        for (const Reply& reply : board->Feed(data, n)) {
            // A hang-up gives one empty event at the write time, and any replies after it from
            // this write are dropped.
            if (reply.hangUp) {
                ++hangUps;
                events.push_back(LineEvent{at, {}, true});
                break;
            }
            // Each reply's request length adds to requestEnd. At 115200 baud and 10 bits a byte
            // takes 86805 ns, so the second of two 8-byte requests ends 16 byte times (about 1.39
            // ms) after `at`.
            requestEnd += byteTime * static_cast<int64_t>(reply.requestSize);
            // An answer never starts before the previous one has left. With a 2 ms turnaround
            // after a request ending at 1.39 ms, it starts at 3.39 ms, and then any fault delay is
            // added.
            Ns start = std::max(at, sendFreeAt);
            if (timed)
                start = std::max(start, requestEnd) + std::chrono::milliseconds(turnaroundMs);
            start += std::chrono::milliseconds(reply.delayMs);
            // Without timing the whole answer is one event at its start, and the next answer may
            // start at the same moment.
            if (!timed) {
                events.push_back(LineEvent{start, reply.bytes, false});
                sendFreeAt = start;
                continue;
            }
            // Byte i has fully arrived after i + 1 byte times.
            for (size_t i = 0; i < reply.bytes.size(); ++i)
                events.push_back(LineEvent{
                    start + byteTime * static_cast<int64_t>(i + 1), {reply.bytes[i]}, false});
            sendFreeAt = start + byteTime * static_cast<int64_t>(reply.bytes.size());
        }
        return events;
    }
};

namespace {

// Marks the board's line closed when the core closes it.
class BoardLine final : public Line {
  public:
    // line_ is built from the member shared_, which is declared first and so already holds the
    // pointer; reordering the two members would hand line_ an empty pointer.
    BoardLine(std::shared_ptr<InProcessBoard::Shared> shared, const std::string& name)
        : shared_(std::move(shared)), line_(shared_, name) {}
    // Clearing lineOpen under the lock is what lets the factory hand out the next line.
    ~BoardLine() override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->lineOpen = false;
    }
    bool Configure(int baud, int stopBitCode) override {
        return line_.Configure(baud, stopBitCode);
    }
    void SetTimeouts(const ReadTimeouts& read, const WriteTimeouts& write) override {
        line_.SetTimeouts(read, write);
    }
    bool Write(const uint8_t* data, size_t count) override { return line_.Write(data, count); }
    size_t Read(uint8_t* buffer, size_t capacity) override { return line_.Read(buffer, capacity); }
    void PurgeInput() override { line_.PurgeInput(); }
    void PurgeAll() override { line_.PurgeAll(); }
    Error LastError() const override { return line_.LastError(); }
    const std::string& Name() const override { return line_.Name(); }

  private:
    std::shared_ptr<InProcessBoard::Shared> shared_;
    InProcessLine line_;
};

}  // namespace

// The factory keeps its own copies of the Shared pointer and the name. It refuses with NotFound
// once the board is gone and with Busy while a line is open.
InProcessBoard::InProcessBoard(VirtualBoard& board)
    : board_(&board),
      shared_(std::make_shared<Shared>()),
      name_(std::string(kInProcessLinePrefix) + "board-" +
            std::to_string(g_nextBoard.fetch_add(1))) {
    shared_->board = board_;
    RegisterInProcessLine(name_,
                          [shared = shared_, name = name_](Error* why) -> std::unique_ptr<Line> {
                              std::lock_guard<std::mutex> lock(shared->mutex);
                              if (!shared->board) {
                                  if (why) *why = Error::NotFound;
                                  return nullptr;
                              }
                              if (shared->lineOpen) {  // opened exclusively, like the serial device
                                  if (why) *why = Error::Busy;
                                  return nullptr;
                              }
                              shared->lineOpen = true;
                              shared->sendFreeAt = Ns{};
                              return std::make_unique<BoardLine>(shared, name);
                          });
}

// Delegates with a board made on the heap, then own_ takes ownership so it is freed with this
// object, while board_ still points at it.
InProcessBoard::InProcessBoard(const PackConfig& config)
    : InProcessBoard(*new VirtualBoard(config)) {
    own_.reset(board_);
}

// The name is unregistered first so no new line opens. The COM number is released only if it still
// maps to this board's name. Then any line still open is marked as having lost its device.
InProcessBoard::~InProcessBoard() {
    UnregisterInProcessLine(name_);
    if (attachedPort_ > 0 && PortDevicePath(attachedPort_) == name_)
        UnregisterPortPath(attachedPort_);
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->board = nullptr;
}

void InProcessBoard::AttachAsCom(int portNumber) {
    // Remembered so the destructor can release the mapping.
    attachedPort_ = portNumber;
    RegisterPortPath(portNumber, name_);
}

void InProcessBoard::SetLineTiming(bool enabled, uint32_t turnaroundMs) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->lineTiming = enabled;
    shared_->turnaroundMs = turnaroundMs;
}

void InProcessBoard::SetTap(Tap tap) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->tap = std::move(tap);
}

int InProcessBoard::HangUps() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->hangUps;
}

bool InProcessBoard::LineOpen() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->lineOpen;
}

}  // namespace kxr::sim
