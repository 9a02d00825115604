// kxr export: data logs as CSV of plain numbers.
#include <cstdio>
#include <string>

#include "commands.h"
#include "monitor/log_reader.h"
#include "port_options.h"

namespace kxr::cli {

int CmdExport(const Args& argsIn) {
    Args args = argsIn;
    if (TakeFlag(args, "--help") || TakeFlag(args, "-h")) {
        std::printf(
            "usage: kxr export LOG... [--out FILE]\n"
            "Writes data logs (the files of \"Save Data\" and 'kxr monitor --log', each with its\n"
            "roll-over files 1#-name, 2#-name, ...) as one CSV file of plain numbers, UTF-8:\n"
            "time,pack_v,current_a,remain_mah,full_mah,rsoc_pct,cycles,charge_fet,discharge_fet,\n"
            "protect,balance,cell1_mv,...,temp1_c,... with ISO 8601 local times. Lines that\n"
            "cannot be read are skipped and counted on stderr. Without --out the CSV goes to\n"
            "standard output.\n"
            "Exit status: 0 done; 2 usage error; 4 a file could not be read or written.\n");
        return kExitOk;
    }
    std::string out;
    const bool toFile = TakeOption(args, "--out", out);
    if (args.empty() || (toFile && out.empty())) {
        std::fprintf(stderr, "kxr export: give one or more data logs\n");
        return kExitUsage;
    }
    for (const std::string& a : args) {
        if (a.rfind("-", 0) == 0) {
            std::fprintf(stderr, "kxr export: unknown option '%s'\n", a.c_str());
            return kExitUsage;
        }
    }
    LogHistory history;
    std::string error;
    if (!ReadDataLogs(args, history, &error)) {
        std::fprintf(stderr, "kxr export: %s\n", error.c_str());
        return kExitFileError;
    }
    std::FILE* f = toFile ? std::fopen(out.c_str(), "wb") : stdout;
    if (!f) {
        std::perror(("kxr export: " + out).c_str());
        return kExitFileError;
    }
    std::string text = LogCsvHeader(history.maxCells, history.maxSensors);
    for (const LogSample& s : history.samples)
        text += LogCsvRow(s, history.maxCells, history.maxSensors);
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = toFile ? std::fclose(f) == 0 : std::fflush(f) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "kxr export: %s could not be written whole\n",
                     toFile ? out.c_str() : "standard output");
        return kExitFileError;
    }
    std::fprintf(stderr, "kxr export: %zu lines from %zu file(s)%s\n", history.samples.size(),
                 history.files.size(),
                 history.skipped
                     ? (", " + std::to_string(history.skipped) + " skipped as unreadable").c_str()
                     : "");
    return kExitOk;
}

}  // namespace kxr::cli
