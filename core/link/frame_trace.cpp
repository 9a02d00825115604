/*
 * Writes a readable log of each serial exchange. The port hooks feed one process-wide Trace,
 * guarded by its mutex, which holds the output file and one PortTrace per port address. A write
 * first flushes the answer that the previous request collected, then decodes the new request and
 * remembers whether it was a register or download frame. Reads only gather bytes, so each answer
 * is described once: at the next write, reconfigure, close, device loss or trace stop. Times are
 * milliseconds from the point where the port's trace began.
 */
#include "link/frame_trace.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "link/frame.h"
#include "link/register_io.h"
#include "link/register_map.h"
#include "platform/local_clock.h"
#include "platform/tick.h"

namespace kxr {
namespace trace_detail {
// Cleared before the trace file is closed, and set only after the new file's header line is
// written.
std::atomic<bool> g_on{false};
}  // namespace trace_detail

namespace {

using Ns = std::chrono::nanoseconds;

// What the last request on a port was, which says how to read its answer.
enum class Request { None, Register, Download, Other };

// A download frame: start, command, n, n data bytes, two checksum bytes, end.
constexpr size_t kDownloadFrameOverhead = 6;

// State kept between hook calls for one port. origin anchors every timestamp on the port's lines.
struct PortTrace {
    Ns origin{};  // when the port was opened
    Request request = Request::None;
    uint8_t reg = 0;
    Ns sentAt{};
    bool readSinceRequest = false;  // the exchange has looked for an answer
    Ns lastReadAt{};
    std::vector<uint8_t> rx;  // the answer collected so far
    Ns lastByteAt{};
    // Set when the device vanished, so that flushes write no "no answer" line and later reads do
    // not report the loss again.
    bool gone = false;
};

// ports is keyed by the port object's address. TraceOpen erases the entry, so a port opened at a
// reused address starts fresh.
struct Trace {
    std::mutex mutex;
    std::FILE* file = nullptr;
    bool ownFile = false;
    std::map<const void*, PortTrace> ports;
};

// Never destroyed: a port closing during the program's exit may still call a hook.
Trace& TheTrace() {
    static Trace* trace = new Trace;
    return *trace;
}

// Every format receives two unsigned arguments, and snprintf ignores any extra ones, so one-value
// formats work too. Text longer than 63 characters is cut off.
std::string Format(const char* format, unsigned a, unsigned b = 0) {
    char text[64];
    std::snprintf(text, sizeof(text), format, a, b);
    return text;
}

std::string RegisterLabel(uint8_t r) {
    return Format("0x%02X ", r) + reg::Name(r);
}

// A download frame is recognised by its start byte, its end byte and a size of exactly n + 6; for
// example, 2 data bytes make 8.
bool DownloadFrame(const uint8_t* d, size_t n) {
    return n >= kDownloadFrameOverhead && d[0] == kDownloadStart && d[n - 1] == kDownloadEnd &&
           n == d[2] + kDownloadFrameOverhead;
}

// Command, n, data and checksum of a download frame, or of a request's register and n.
bool ChecksumAt(const uint8_t* sumFrom, const uint8_t* ck) {
    // sumFrom[1] is the length, so the data summed runs for that many bytes from sumFrom + 2, and
    // ck must sit right after it.
    const uint16_t sum = FrameChecksum(sumFrom[0], sumFrom[1], sumFrom + 2, sumFrom[1]);
    return ck[0] == (sum >> 8) && ck[1] == (sum & 0xFF);
}

const char* ChecksumNote(bool ok) {
    return ok ? ", checksum ok" : ", checksum bad";
}

std::string DescribeRequest(const uint8_t* d, size_t n, PortTrace& t) {
    t.request = Request::Other;
    // A register request needs the start byte, a read or write command, a size of len + 7 and the
    // end byte. Anything else stays Other, so its answer is described only by its size.
    if (n >= kReadRequestSize && d[0] == kFrameStart && (d[1] == kCmdRead || d[1] == kCmdWrite) &&
        n == d[3] + kReadRequestSize && d[n - 1] == kFrameEnd) {
        t.request = Request::Register;
        t.reg = d[2];
        const uint8_t len = d[3];
        std::string note = (d[1] == kCmdRead ? "read " : "write ") + RegisterLabel(d[2]);
        if (d[1] == kCmdWrite && len == 2)
            note += Format(" = 0x%04X", static_cast<unsigned>(d[4] << 8 | d[5]));
        else if (len > 0)
            note += Format(", %u data bytes", len);
        // On requests only a bad checksum is noted; a good one adds nothing.
        if (!ChecksumAt(d + 2, d + 4 + len)) note += ChecksumNote(false);
        return note;
    }
    if (DownloadFrame(d, n)) {
        t.request = Request::Download;
        return Format("download frame 0x%02X, %u data bytes", d[1], d[2]) +
               ChecksumNote(ChecksumAt(d + 1, d + 3 + d[2]));
    }
    return Format("%u bytes", static_cast<unsigned>(n));
}

std::string DescribeRegisterAnswer(const std::vector<uint8_t>& b, uint8_t asked) {
    const size_t n = b.size();
    // b is never empty here, because FlushAnswer describes only a non-empty rx.
    if (b[0] != kFrameStart) return RegisterLabel(asked) + ": not a frame";
    // With fewer than 4 bytes the note names 7 as the minimum: the header plus the trailer with no
    // data.
    if (n < kResponseHeaderSize)
        return RegisterLabel(asked) +
               Format(": incomplete, %u of at least %u bytes", static_cast<unsigned>(n),
                      static_cast<unsigned>(kResponseHeaderSize + kResponseTrailerSize));
    // The label names the register the board answered for, and adds the one that was asked when
    // the two differ.
    std::string note = RegisterLabel(b[1]);
    if (b[1] != asked) note += Format(" (0x%02X was asked)", asked);
    note += Format(": status 0x%02X", b[2]);
    if (b[2] & kStatusErrorBit) note += " refused";
    // Uses the same 64-byte cap as BlockResponse: length 80 reads as 64, and the frame's checksum
    // is then shown as bad.
    const size_t data = b[3] > kMaxBlockData ? kMaxBlockData : b[3];
    note += Format(", length %u", b[3]);
    if (data != b[3]) note += Format(" (read as %u)", static_cast<unsigned>(data));
    const size_t total = kResponseHeaderSize + data + kResponseTrailerSize;
    if (n < total)
        return note + Format(", incomplete, %u of %u bytes", static_cast<unsigned>(n),
                             static_cast<unsigned>(total));
    note += ChecksumNote(data == b[3] && ResponseChecksumMatches(b.data(), data));
    if (b[total - 1] != kFrameEnd) note += ", no end byte";
    // Bytes beyond total are reported, such as a second frame collected before the next request.
    if (n > total) note += Format(", %u bytes more", static_cast<unsigned>(n - total));
    return note;
}

std::string DescribeAnswer(const PortTrace& t) {
    const std::vector<uint8_t>& b = t.rx;
    switch (t.request) {
        case Request::Register:
            return DescribeRegisterAnswer(b, t.reg);
        case Request::Download:
            // b[2] >= 1 makes sure that b[3] is a data (status) byte and not a checksum byte.
            if (DownloadFrame(b.data(), b.size()) && b[2] >= 1)
                return Format("download answer 0x%02X, status 0x%02X", b[1], b[3]) +
                       ChecksumNote(ChecksumAt(b.data() + 1, b.data() + 3 + b[2]));
            return Format("%u bytes, not a download frame", static_cast<unsigned>(b.size()));
        case Request::None:
        case Request::Other:
            break;
    }
    return Format("%u bytes", static_cast<unsigned>(b.size()));
}

void WriteLine(Trace& trace, const PortTrace& t, Ns at, const char* direction, const uint8_t* data,
               size_t n, const std::string& note) {
    if (!trace.file) return;
    char head[48];
    // Nanoseconds divided by 1e6 give milliseconds with three decimals; for example, 1,234,567 ns
    // prints as 1.235.
    std::snprintf(head, sizeof(head), "%10.3f %s",
                  static_cast<double>((at - t.origin).count()) / 1e6, direction);
    std::string line = head;
    line.reserve(line.size() + 3 * n + 3 + note.size() + 1);
    char hex[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(hex, sizeof(hex), " %02X", data[i]);
        line += hex;
    }
    line += " | ";
    line += note;
    line += '\n';
    std::fputs(line.c_str(), trace.file);
    // Flushed after every line, so the log is on disk up to the last exchange written.
    std::fflush(trace.file);
}

void PortEvent(Trace& trace, const PortTrace& t, Ns at, const std::string& note) {
    WriteLine(trace, t, at, "--", nullptr, 0, note);
}

// Writes the answer collected since the last request, or that none came although the
// exchange looked for one.
void FlushAnswer(Trace& trace, PortTrace& t) {
    if (!t.rx.empty()) {
        // The answer line is stamped with the time its last byte arrived, not the time of the
        // flush.
        WriteLine(trace, t, t.lastByteAt, "RX", t.rx.data(), t.rx.size(), DescribeAnswer(t));
    } else if (t.readSinceRequest && t.request != Request::None && !t.gone) {
        // A register exchange waits for its deadline; other exchanges are told by how long
        // they looked.
        const uint32_t waited =
            t.request == Request::Register
                ? kFrameDeadlineMs
                : static_cast<uint32_t>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(t.lastReadAt - t.sentAt)
                          .count());
        std::string note = t.request == Request::Register ? RegisterLabel(t.reg) + ": " : "";
        WriteLine(trace, t, t.lastReadAt, "RX", nullptr, 0,
                  note + Format("no answer after %u ms", waited));
    }
    // Cleared in every case, so the next request starts from an empty answer and does not yet
    // count as looked for.
    t.rx.clear();
    t.readSinceRequest = false;
}

// The port's trace; a port opened before the trace started gets one from now on.
PortTrace& PortOf(Trace& trace, const void* port) {
    auto it = trace.ports.find(port);
    if (it == trace.ports.end()) {
        it = trace.ports.emplace(port, PortTrace{}).first;
        // origin is stamped when the port is first seen, so a port opened before the trace counts
        // from that moment.
        it->second.origin = NowNs();
    }
    return it->second;
}

void CloseFile(Trace& trace) {
    if (!trace.file) return;
    // Pending answers are written before the file goes. The ports are then forgotten, so a later
    // hook on a port that is still open starts a new origin.
    for (auto& [port, t] : trace.ports) FlushAnswer(trace, t);
    trace.ports.clear();
    // Only a file this trace opened is closed; stderr is left open.
    if (trace.ownFile) std::fclose(trace.file);
    trace.file = nullptr;
}

}  // namespace

bool StartFrameTrace(const std::string& path, const std::string& title, std::string* why) {
    Trace& trace = TheTrace();
    std::lock_guard<std::mutex> lock(trace.mutex);
    // The flag is switched off before the file is swapped and is turned on again only once the new
    // file is ready.
    trace_detail::g_on.store(false, std::memory_order_relaxed);
    CloseFile(trace);
    const bool toStderr = path.empty() || path == "-";
    // Opened for appending, so successive traces to the same path follow one another in one file.
    std::FILE* file = toStderr ? stderr : std::fopen(path.c_str(), "a");
    if (!file) {
        if (why) *why = std::strerror(errno);
        return false;
    }
    trace.file = file;
    trace.ownFile = !toStderr;
    std::fprintf(file, "# frame trace of %s, %s; ms from the port's open, TX sent, RX received\n",
                 title.c_str(), FormatClock(GetLocalTime()).c_str());
    std::fflush(file);
    trace_detail::g_on.store(true, std::memory_order_relaxed);
    return true;
}

void StopFrameTrace() {
    Trace& trace = TheTrace();
    std::lock_guard<std::mutex> lock(trace.mutex);
    trace_detail::g_on.store(false, std::memory_order_relaxed);
    CloseFile(trace);
}

void TraceOpen(const void* port, const std::string& path, int baudRate, Error result) {
    Trace& trace = TheTrace();
    std::lock_guard<std::mutex> lock(trace.mutex);
    // Erasing first gives a port reopened at the same address a fresh origin and no leftover
    // answer.
    trace.ports.erase(port);
    PortTrace& t = PortOf(trace, port);
    std::string note = "open " + path + Format(", %u baud", static_cast<unsigned>(baudRate));
    if (result != Error::None) note += std::string(" failed: ") + ErrorText(result);
    PortEvent(trace, t, t.origin, note);
    // A failed open leaves no entry behind, so the failure line is that port's only record.
    if (result != Error::None) trace.ports.erase(port);
}

void TraceReconfigure(const void* port, int baudRate, Error result) {
    Trace& trace = TheTrace();
    std::lock_guard<std::mutex> lock(trace.mutex);
    PortTrace& t = PortOf(trace, port);
    // The answer received at the old rate is written before the rate change is logged.
    FlushAnswer(trace, t);
    std::string note = Format("%u baud", static_cast<unsigned>(baudRate));
    if (result != Error::None) note += std::string(" failed: ") + ErrorText(result);
    PortEvent(trace, t, NowNs(), note);
}

void TraceWrite(const void* port, const uint8_t* data, size_t n, Error result) {
    // The time is taken before locking, so waiting for the mutex does not shift the send time.
    const Ns at = NowNs();
    Trace& trace = TheTrace();
    std::lock_guard<std::mutex> lock(trace.mutex);
    PortTrace& t = PortOf(trace, port);
    FlushAnswer(trace, t);
    // DescribeRequest also records the request kind and register, which the next flush uses to
    // read the answer.
    std::string note = DescribeRequest(data, n, t);
    if (result != Error::None) note += std::string(", not written: ") + ErrorText(result);
    t.sentAt = at;
    WriteLine(trace, t, at, "TX", data, n, note);
}

void TraceRead(const void* port, const uint8_t* data, size_t n, Error result) {
    const Ns at = NowNs();
    Trace& trace = TheTrace();
    std::lock_guard<std::mutex> lock(trace.mutex);
    PortTrace& t = PortOf(trace, port);
    // Any read, even one that returned nothing, marks the answer as looked for, which lets a flush
    // report "no answer".
    t.readSinceRequest = true;
    t.lastReadAt = at;
    if (n > 0) {
        t.rx.insert(t.rx.end(), data, data + n);
        t.lastByteAt = at;
    }
    // Only the first DeviceGone is logged, and what arrived before it is written first.
    if (result == Error::DeviceGone && !t.gone) {
        t.gone = true;  // what came before it, but no "no answer"
        FlushAnswer(trace, t);
        PortEvent(trace, t, at, "device gone");
    }
}

void TraceClose(const void* port) {
    Trace& trace = TheTrace();
    std::lock_guard<std::mutex> lock(trace.mutex);
    auto it = trace.ports.find(port);
    // A port the trace does not know, such as one whose open failed, writes nothing.
    if (it == trace.ports.end()) return;
    FlushAnswer(trace, it->second);
    PortEvent(trace, it->second, NowNs(), "close");
    trace.ports.erase(it);
}

}  // namespace kxr
