// kxr doctor: why the board does not answer, one check a line.
#include <cstdio>

#include "commands.h"
#include "firmware/download_worker.h"
#include "port_options.h"
#include "service/connection_doctor.h"

namespace kxr::cli {

// Only --help and the port options are accepted. RunConnectionDoctor gets the CommSettings as they
// stand after ApplyPortOptions, plus LoaderAnswers so it can recognise a board that answers only
// its firmware loader.
int CmdDoctor(const Args& argsIn) {
    Args args = argsIn;
    if (TakeFlag(args, "--help") || TakeFlag(args, "-h")) {
        std::printf(
            "usage: kxr doctor [--port P] [--baud B]\n"
            "Checks, in order, and prints one line per check with OK, WARN or FAIL and what to do\n"
            "next: the device exists; you may open it (the device's group, and whether this\n"
            "login already has it); no other program holds it (which one); services known to\n"
            "grab serial adapters (ModemManager, brltty); the board answers register 0x03 at the\n"
            "baud rate, or at which other rate of the COM dialog's list; a board that answers\n"
            "only its firmware loader; a board left in its setting mode.\n"
            "Exit status: 0 the board answers at the baud rate; 1 it does not; 2 usage error.\n");
        return kExitOk;
    }
    if (!ApplyPortOptions(args)) return kExitUsage;
    if (!args.empty()) {
        std::fprintf(stderr, "kxr doctor: unexpected argument '%s'\n", args[0].c_str());
        return kExitUsage;
    }
    DoctorOptions options;
    options.loaderAnswers = LoaderAnswers;
    const DoctorReport report = RunConnectionDoctor(CommSettings, options);
    for (const CheckFinding& f : report.findings) {
        // The level is padded to four columns so the texts line up, and the suggested next step is
        // indented beneath its check.
        std::printf("%-4s %s\n", CheckLevelText(f.level), f.text.c_str());
        if (!f.next.empty()) std::printf("     -> %s\n", f.next.c_str());
    }
    // The exit status depends only on whether the board answers at the baud rate. WARN or FAIL
    // lines alone do not change it.
    return report.boardAnswers ? kExitOk : kExitPortFailed;
}

}  // namespace kxr::cli
