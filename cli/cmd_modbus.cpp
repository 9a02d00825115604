// kxr modbus: the "OtherFunction" page's MODBUS test from the command line.
#include <cstdio>
#include <string>

#include "commands.h"
#include "gloss.h"
#include "interrupt.h"
#include "port_options.h"
#include "service/control_texts.h"
#include "service/modbus.h"
#include "service/service_port.h"
#include "service/service_session.h"

namespace kxr::cli {
namespace {

constexpr int kExitRefused = 1;  // refused input or a failed exchange

void PrintHelp() {
    std::printf(
        "usage: kxr modbus [--port P] [--baud B] [--address A] [--command C] [--register R]\n"
        "                  [--length L]\n"
        "Sends one MODBUS RTU read request (function 3) and prints the request and the raw\n"
        "reply in hexadecimal. The values are decimal: address 1 or 3 (default 3), command 3,\n"
        "register (default 0) and length (default 1).\n"
        "Waits up to 2000 ms for a port another program holds.\n"
        "Prints the page's message, if any. Exit status: 0 a reply with a matching CRC; 1 "
        "refused,\n"
        "no reply, an exception or a CRC error; 2 usage; 130 interrupted.\n");
}

// "--name VALUE" as the page's digits-only box; false on anything else.
bool TakeBox(Args& args, const char* name, uint32_t& value) {
    // An absent option leaves value at the default already in fields and still counts as success;
    // only a present, non-numeric value is refused.
    std::string text;
    if (!TakeOption(args, name, text)) return true;
    // Parsed as the page's digits-only box would; an empty optional means the text was refused.
    const std::optional<uint32_t> v = ParseUnsignedBox(text);
    if (!v) {
        std::fprintf(stderr, "kxr modbus: %s takes a decimal number, not '%s'\n", name,
                     text.c_str());
        return false;
    }
    value = *v;
    return true;
}

}  // namespace

int CmdModbus(const Args& argsIn) {
    Args args = argsIn;
    if (TakeFlag(args, "--help") || TakeFlag(args, "-h")) {
        PrintHelp();
        return kExitOk;
    }
    if (!ApplyPortOptions(args)) return kExitUsage;
    // Starts from the fields' own defaults; each option given overwrites one of them.
    ModbusFields fields;
    // Stops at the first bad option, which is reported by TakeBox; the later options are not
    // taken.
    if (!TakeBox(args, "--address", fields.address) ||
        !TakeBox(args, "--command", fields.command) || !TakeBox(args, "--register", fields.reg) ||
        !TakeBox(args, "--length", fields.length))
        return kExitUsage;
    if (!args.empty()) {
        std::fprintf(stderr, "kxr modbus: unexpected '%s'\n", args[0].c_str());
        PrintHelp();
        return kExitUsage;
    }

    ModbusSession session;
    // Prepare applies the page's checks to the fields and builds the request; a refusal comes back
    // as a prompt and the port is never opened.
    if (auto refused = session.Prepare(fields)) {
        std::fprintf(stderr, "%s\n", Glossed(refused->text).c_str());
        return kExitRefused;
    }
    // The request is printed and flushed before the exchange so it shows even when no reply comes.
    std::printf("%s %s\n", kModbusRequestLabel, session.RequestText().c_str());
    std::fflush(stdout);
    InstallInterruptHandler();
    // False means another program still held the port when the wait limit ran out.
    if (!session.RunHere(HeldDevice::WaitUpToLimit)) {
        std::fprintf(stderr, "%s\n", Glossed(ModbusSession::PortBusyPrompt().text).c_str());
        return kExitRefused;
    }
    const ModbusOutcome& out = session.Outcome();
    // The interrupt is only looked at after the exchange has run to its end; the outcome picks
    // which of three lines is told.
    if (Interrupted()) {
        // The query is short: it ran to its end.
        if (out.result == ModbusResult::OpenFailed)
            return ReportInterrupted("modbus", "nothing was sent (the port was not opened)");
        return ReportInterrupted("modbus", out.result == ModbusResult::Ok
                                               ? "the query was sent and answered; the port is "
                                                 "closed"
                                               : "the query was sent, with no valid reply; the "
                                                 "port is closed");
    }
    // A reply text exists whenever bytes came back, so a reply with an exception or a bad CRC is
    // still shown.
    if (out.replyText) std::printf("%s %s\n", kModbusReplyLabel, out.replyText->c_str());
    std::fflush(stdout);
    if (out.prompt) std::fprintf(stderr, "%s\n", Glossed(out.prompt->text).c_str());
    // Any result but Ok, including a reply with a CRC error, gives the refused status.
    return out.result == ModbusResult::Ok ? kExitOk : kExitRefused;
}

}  // namespace kxr::cli
