#include <algorithm>

#include "link/frame.h"
#include "sim/protocol.h"
#include "sim/register_table.h"

namespace kxr::sim {
namespace {

// The longest request data the board takes; anything longer is noise.
constexpr size_t kMaxRequestData = kMaxBlockData;
constexpr size_t kFrameOverhead =
    7;  // start, command or register, register or status, length, checksum, end

class RegisterProtocol final : public Protocol {
  public:
    bool ActiveIn(const BoardState& state) const override {
        return state.mode == BoardMode::Normal;
    }

    Scan Examine(const uint8_t* d, size_t n, const BoardState& state) const override {
        if (n == 0 || d[0] != kFrameStart) return {ScanResult::NotMine, 0};
        // Sent at another rate than the board's own: noise, never a frame.
        if (state.boardBaud != 0 && state.lineBaud != 0 && state.lineBaud != state.boardBaud)
            return {ScanResult::Malformed, 0};
        if (n >= 2 && d[1] != kCmdRead && d[1] != kCmdWrite) return {ScanResult::Malformed, 0};
        if (n < 4) return {ScanResult::NeedMore, 0};
        const size_t len = d[3];
        if (len > kMaxRequestData) return {ScanResult::Malformed, 0};
        const size_t total = len + kFrameOverhead;
        if (n < total) return {ScanResult::NeedMore, 0};
        if (d[total - 1] != kFrameEnd) return {ScanResult::Malformed, 0};
        // A request with a bad checksum is not for us to answer, like on a real board.
        const uint16_t ck = FrameChecksum(d[2], d[3], d + 4, len);
        if (d[4 + len] != (ck >> 8) || d[5 + len] != (ck & 0xFF)) return {ScanResult::Malformed, 0};
        return {ScanResult::Complete, total};
    }

    void Answer(const uint8_t* frame, size_t, BoardState& state, Reply& reply) override {
        RegisterRequest request;
        request.command = frame[1];
        request.reg = frame[2];
        request.length = frame[3];
        request.data = frame + 4;
        reply.reg = request.reg;

        const RegisterRow* row = FindBoardRegister(request.reg);
        const Access needed = request.IsWrite() ? Access::Write : Access::Read;
        RegisterAnswer answer = RegisterAnswer::Refused();
        if (row && (static_cast<uint8_t>(row->access) & static_cast<uint8_t>(needed)))
            answer = row->handler(state, request);
        if (answer.silent) return;

        const uint8_t n = static_cast<uint8_t>(std::min(answer.data.size(), kMaxAnswerData));
        reply.bytes.resize(n + kFrameOverhead);
        BuildResponse(request.reg, answer.status, answer.data.data(), n, reply.bytes.data());
    }
};

}  // namespace

std::unique_ptr<Protocol> MakeRegisterProtocol() {
    return std::make_unique<RegisterProtocol>();
}

}  // namespace kxr::sim
