// kxr params: read the board's parameters, show a parameter file as the Setting page does,
// check a file as "Save" would.
#include <cstdio>

#include "commands.h"
#include "gloss.h"
#include "interrupt.h"
#include "link/port_job.h"
#include "params/page_values.h"
#include "params/param_file.h"
#include "params/param_table.h"
#include "params/read_worker.h"
#include "params/setting_flow.h"
#include "params_write.h"
#include "platform/cp936.h"
#include "platform/json_writer.h"
#include "platform/local_clock.h"
#include "port_options.h"

namespace kxr::cli {
namespace {

// Given both when the port cannot be opened and when a check refuses the file.
constexpr int kExitCheckFailed = 1;
constexpr int kExitReadFailed = 3;
constexpr int kExitFileFailed = kExitFileError;

void PrintHelp() {
    std::printf(
        "usage: kxr params read [--port P] [--baud B] [--out FILE] [--json]\n"
        "       kxr params show FILE\n"
        "       kxr params check FILE\n"
        "       kxr params diff FILE | A.fig B.fig\n"
        "       kxr params write FILE [--dry-run] [--yes] [--json]\n"
        "read   reads every parameter of the board (setting mode, registers 0x10-0x3F, the texts\n"
        "       0xA0-0xA2, the protection counters 0xAA) and prints them as the Setting page\n"
        "       shows them; --out FILE also writes them as a parameter file (.fig); --json\n"
        "       prints one object of raw register values instead\n"
        "show   prints a parameter file as the Setting page shows it: label, value, unit\n"
        "check  runs the Save checks on a parameter file and prints the first refusal\n"
        "%s"
        "read waits up to 3000 ms for a port another program holds. Ctrl-C ends a read at its\n"
        "next step and takes the board out of its setting mode.\n"
        "Exit status of read, show and check: 0 done; 1 port not opened, or a check refused\n"
        "the file; 2 usage error; 3 the read failed; 4 a file could not be read or written; 130 "
        "interrupted.\n",
        kParamsWriteHelp);
}

// Fills the page's values from the record, starting from defaults dated today, then prints one
// line per control; month and day are left out and folded into the year's line.
void PrintPage(const ParamRecord& r) {
    PageValues v = DefaultPageValues(GetLocalTime());
    ShowRecord(r, v);
    for (const PageControl& c : PageControls()) {
        if (c.control == ctl::kMonth || c.control == ctl::kDay) continue;
        std::string name = ControlName(c.group, c.label);
        std::string value = ShownControlValue(v, c);
        if (c.control == ctl::kYear) {  // shown as year - month - day
            name = "Date";
            char date[48];
            std::snprintf(date, sizeof(date), "%lld-%lld-%lld",
                          static_cast<long long>(v.Number(ctl::kYear)),
                          static_cast<long long>(v.Number(ctl::kMonth)),
                          static_cast<long long>(v.Number(ctl::kDay)));
            value = date;
        }
        // Controls without a unit have an empty unit text and get no trailing space.
        std::printf("%-52s %s%s%s\n", name.c_str(), value.c_str(), *c.unit ? " " : "", c.unit);
    }
}

// One JSON object with a key per table entry: texts converted from CP936 to UTF-8 and quoted, all
// else as raw register numbers, then the protection counters as an array.
void PrintJson(const ParamRecord& r) {
    std::string j = "{";
    for (const ParamDef& d : ParamTable()) {
        j += JsonString(d.key) + ": ";
        j += d.part == RegPart::Text ? JsonString(Cp936ToUtf8(RecordText(r, d.text)))
                                     : std::to_string(GetRaw(r, d));
        // Every entry ends with ", ", which stays valid because the counters' key always follows.
        j += ", ";
    }
    j += "\"ProtectCounters\": [";
    for (int i = 0; i < kProtectCounterCount; ++i)
        j += (i ? ", " : "") + std::to_string(r.ProtectCounters[i]);
    j += "]}";
    std::printf("%s\n", j.c_str());
}

// The line of an interrupted read: how far it came and where it left the board.
std::string InterruptedRead(const ParamReadOutcome& outcome, int result) {
    // Without an open port nothing reached the board; a result of 1 means the read itself had
    // finished before the interrupt was seen.
    if (!outcome.portOpened) return "nothing was sent (the port was not opened)";
    std::string what;
    if (result == 1)
        what = "the read had finished, nothing was printed or written";
    else if (outcome.settingMode == SettingModeExit::NotEntered)
        what = "nothing was read";
    else
        what = "the read stopped after step " + std::to_string(outcome.stepsDone) + " of " +
               std::to_string(kReadParamsSteps) + ", " + SettingModeNote(outcome.settingMode);
    return what + "; the port is closed";
}

// Needs exactly one file argument; on any failure it reports on stderr, sets exitCode and returns
// false, and the caller returns that code.
bool LoadFile(const Args& args, const char* sub, ParamRecord& r, int& exitCode) {
    if (args.size() != 1) {
        std::fprintf(stderr, "kxr params %s: give one parameter file\n", sub);
        exitCode = kExitUsage;
        return false;
    }
    const ParamFileResult read = ReadParamFile(args[0], r);
    if (!read.ok) {
        // A failed read may come without a prompt, in which case the line ends after the file
        // name.
        std::fprintf(stderr, "kxr params %s: %s: %s\n", sub, args[0].c_str(),
                     read.prompt ? Glossed(read.prompt->text).c_str() : "");
        exitCode = kExitFileFailed;
        return false;
    }
    return true;
}

int Read(Args args) {
    if (!ApplyPortOptions(args)) return kExitUsage;
    std::string out;
    const bool toFile = TakeOption(args, "--out", out);
    const bool json = TakeFlag(args, "--json");
    // When --out is given with no name, args is empty, so "--out" is named as the unexpected
    // argument.
    if (!args.empty() || (toFile && out.empty())) {
        std::fprintf(stderr, "kxr params read: unexpected argument '%s'\n",
                     args.empty() ? "--out" : args[0].c_str());
        return kExitUsage;
    }
    ParamRecord record{};
    int result = 0;
    ParamJob job;
    // Once an interrupt is seen, the job's messages are held back so the interrupt line is the
    // only report.
    job.showMessage = [](const Prompt& p) {
        if (!Interrupted()) std::fprintf(stderr, "kxr params read: %s\n", Glossed(p.text).c_str());
    };
    job.result = &result;
    job.record = &record;
    // The job and the port claim below use the same wait, kReadPortWaitMs.
    job.heldWaitMs = kReadPortWaitMs;
    InstallInterruptHandler();
    if (!TakePortWithin(kReadPortWaitMs)) {
        std::fprintf(stderr, "kxr params read: %s\n", Glossed(PortBusyPrompt().text).c_str());
        return kExitPortFailed;
    }
    // The read runs on this thread; the job sets result to 1 only when every step succeeded.
    const ParamReadOutcome outcome = ReadParamsThread(job);
    if (Interrupted()) return ReportInterrupted("params read", InterruptedRead(outcome, result));
    if (!outcome.portOpened) {
        std::fprintf(stderr, "kxr params read: %s: %s\n", DescribeCurrentPort().c_str(),
                     ErrorText(outcome.why));
        return kExitPortFailed;
    }
    // stepsDone counts finished steps, so the failing one is the next, e.g. 4 steps done gives
    // "step 5".
    if (result != 1) {
        std::fprintf(stderr, "kxr params read: %s (step %d of %d, register 0x%02X: %s)\n",
                     Glossed(kReadFailedMessage).c_str(), outcome.stepsDone + 1, kReadParamsSteps,
                     outcome.failedRegister, ErrorText(outcome.why));
        // The note tells where the read left the board's setting mode, once the read had entered
        // it.
        if (outcome.settingMode != SettingModeExit::NotEntered)
            std::fprintf(stderr, "kxr params read: %s\n",
                         SettingModeNote(outcome.settingMode).c_str());
        return kExitReadFailed;
    }
    // The file is written before anything is printed; a write failure prints no parameters.
    if (toFile) {
        const ParamFileResult written = WriteParamFile(out, record);
        if (!written.ok) {
            std::fprintf(stderr, "kxr params read: %s: %s\n", out.c_str(),
                         Glossed(written.prompt->text).c_str());
            return kExitFileFailed;
        }
    }
    if (json)
        PrintJson(record);
    else
        PrintPage(record);
    return kExitOk;
}

int Show(const Args& args) {
    ParamRecord r{};
    int code = kExitOk;
    if (!LoadFile(args, "show", r, code)) return code;
    PrintPage(r);
    return kExitOk;
}

int Check(const Args& args) {
    ParamRecord r{};
    int code = kExitOk;
    if (!LoadFile(args, "check", r, code)) return code;
    // Does what Save does: the record is shown into page values dated today, then CheckAndConvert
    // turns them back into a record.
    PageValues page = DefaultPageValues(GetLocalTime());
    ShowRecord(r, page);
    ParamRecord converted{};
    std::vector<Prompt> prompts;
    if (!CheckAndConvert(page, converted, prompts)) {
        // Every prompt the checks collected is printed, on stdout, before the refused status is
        // returned.
        for (const Prompt& p : prompts) std::printf("%s\n", Glossed(p.text).c_str());
        return kExitCheckFailed;
    }
    std::printf("OK\n");
    return kExitOk;
}

}  // namespace

int CmdParams(const Args& argsIn) {
    Args args = argsIn;
    // No subcommand is a usage error, even though the help is printed.
    if (args.empty()) {
        PrintHelp();
        return kExitUsage;
    }
    if (TakeFlag(args, "--help") || TakeFlag(args, "-h")) {
        PrintHelp();
        return kExitOk;
    }
    // The subcommand is the first word left after --help and -h are taken; the rest goes to its
    // handler.
    const std::string sub = args.front();
    args.erase(args.begin());
    if (sub == "read") return Read(args);
    if (sub == "show") return Show(args);
    if (sub == "check") return Check(args);
    if (sub == "diff") return ParamsDiff(args);
    if (sub == "write") return ParamsWrite(args);
    std::fprintf(stderr, "kxr params: unknown subcommand '%s'\n", sub.c_str());
    PrintHelp();
    return kExitUsage;
}

}  // namespace kxr::cli
