// kxr export: data logs as CSV of plain numbers.
#include <sys/stat.h>

#include <algorithm>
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
    // Two passes over the files: the first learns the widest layout (the header's columns), the
    // second writes row by row, so a day of logs is never held whole.
    LogHistory survey;
    survey.onSample = [](LogSample&&) {};
    std::string error;
    if (!ReadDataLogs(args, survey, &error)) {
        std::fprintf(stderr, "kxr export: %s\n", error.c_str());
        return kExitFileError;
    }
    if (toFile) {
        // Opening the output empties it: it must not be one of the logs still to be read.
        struct stat o {};
        if (::stat(out.c_str(), &o) == 0) {
            for (const std::string& file : survey.files) {
                struct stat i {};
                if (::stat(file.c_str(), &i) == 0 && i.st_dev == o.st_dev && i.st_ino == o.st_ino) {
                    std::fprintf(stderr,
                                 "kxr export: %s is one of the logs read; choose another --out\n",
                                 out.c_str());
                    return kExitUsage;
                }
            }
        }
    }
    std::FILE* f = toFile ? std::fopen(out.c_str(), "wb") : stdout;
    if (!f) {
        std::perror(("kxr export: " + out).c_str());
        return kExitFileError;
    }
    const std::string header = LogCsvHeader(survey.maxCells, survey.maxSensors);
    bool written = std::fwrite(header.data(), 1, header.size(), f) == header.size();
    LogHistory rows;
    // A log still being appended to may have grown since the survey: its columns are the
    // survey's, and so is the number of rows.
    rows.onSample = [&](LogSample&& s) {
        if (!written || rows.lines > survey.lines) return;
        const std::string row = LogCsvRow(s, survey.maxCells, survey.maxSensors);
        written = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    };
    const bool read = ReadDataLogs(args, rows, &error);
    const bool closed = toFile ? std::fclose(f) == 0 : std::fflush(f) == 0;
    if (!read) {
        std::fprintf(stderr, "kxr export: %s\n", error.c_str());
        return kExitFileError;
    }
    if (!written || !closed) {
        std::fprintf(stderr, "kxr export: %s could not be written whole\n",
                     toFile ? out.c_str() : "standard output");
        return kExitFileError;
    }
    const long long lines = std::min(rows.lines, survey.lines);
    std::fprintf(stderr, "kxr export: %lld lines from %zu file(s)%s\n", lines, survey.files.size(),
                 survey.skipped
                     ? (", " + std::to_string(survey.skipped) + " skipped as unreadable").c_str()
                     : "");
    return kExitOk;
}

}  // namespace kxr::cli
