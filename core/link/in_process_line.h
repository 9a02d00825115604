#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "link/line.h"

namespace kxr {

// Something the far end of an in-process line does at a time on the core's clock: bytes that
// arrive then, or the line dropping (the device vanishes).
struct LineEvent {
    std::chrono::nanoseconds at{};
    std::vector<uint8_t> bytes;
    bool hangUp = false;
};

// The far end of an in-process line: a virtual board, or a test's scripted peer. It is called
// on the thread that owns the line.
class LinePeer {
  public:
    virtual ~LinePeer() = default;
    // The line's settings: baud rate and bits per byte on the wire (10, or 11 with two stop
    // bits).
    virtual void OnConfigure(int /*baud*/, int /*bitsPerByte*/) {}
    // Bytes written at `at`; what happens in answer. Events come in time order; an event
    // earlier than one already scheduled happens right after it, as bytes keep their order on
    // a line.
    virtual std::vector<LineEvent> OnWrite(const uint8_t* data, size_t n,
                                           std::chrono::nanoseconds at) = 0;
    // False once the peer has gone away: the line then fails as a vanished device.
    virtual bool Present() const { return true; }
};

// A line whose far end is a LinePeer in this process: no device, no thread. Reads follow the
// same timeouts as the serial device (total and interval), measured on the core's clock, and
// sleep on that clock until the next byte is due; with a ManualClock they take no wall time.
class InProcessLine final : public Line {
  public:
    InProcessLine(std::shared_ptr<LinePeer> peer, std::string name);

    bool Configure(int baud, int stopBitCode) override;
    void SetTimeouts(const ReadTimeouts& read, const WriteTimeouts& write) override;
    bool Write(const uint8_t* data, size_t count) override;
    size_t Read(uint8_t* buffer, size_t capacity) override;
    void PurgeInput() override;
    void PurgeAll() override { PurgeInput(); }
    Error LastError() const override { return lastError_; }
    const std::string& Name() const override { return name_; }

  private:
    struct Pending {
        std::chrono::nanoseconds at;
        uint8_t byte;
    };

    bool Fail(Error e);
    void Schedule(std::vector<LineEvent> events);
    // Drops the line when a scheduled hang-up has come; true when it is gone.
    bool Gone(std::chrono::nanoseconds now);

    std::shared_ptr<LinePeer> peer_;
    std::string name_;
    ReadTimeouts read_;
    std::deque<Pending> pending_;
    std::chrono::nanoseconds lastEventAt_{};
    bool hangUpScheduled_ = false;
    std::chrono::nanoseconds hangUpAt_{};
    bool gone_ = false;
    Error lastError_ = Error::None;
};

}  // namespace kxr
