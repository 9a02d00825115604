#include "params/param_file.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "params/param_table.h"

namespace kxr {
namespace {

constexpr const char* kFileCodeKey = "FileCode";
constexpr const char* kKeyIndent = "  ";
constexpr const char* kValueGap = "        ";  // between a numeric key and its value
constexpr int kFileCodeDigits = 4;
constexpr uint64_t kMaxFileMagnitude = 0xFFFFFFFFull;

std::string KeyField(const char* key) {
    std::string field = std::string(kKeyIndent) + key;
    if (field.size() < kParamKeyField) field.resize(kParamKeyField, ' ');
    return field;
}

bool IsScanSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The scan " %s ": skips blanks, a word and the blanks after it; the position of what follows,
// or npos when there is no word.
size_t SkipWord(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && IsScanSpace(line[i])) ++i;
    if (i == line.size()) return std::string_view::npos;
    while (i < line.size() && !IsScanSpace(line[i])) ++i;
    while (i < line.size() && IsScanSpace(line[i])) ++i;
    return i;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// " %s %04x": a word, then up to four hexadecimal digits.
bool ScanFileCode(std::string_view line, uint32_t& code) {
    size_t i = SkipWord(line);
    if (i == std::string_view::npos) return false;
    code = 0;
    int digits = 0;
    for (; i < line.size() && digits < kFileCodeDigits && HexDigit(line[i]) >= 0; ++i, ++digits)
        code = code * 16 + static_cast<uint32_t>(HexDigit(line[i]));
    return digits > 0;
}

// " %s %d": a word, then a signed decimal number, kept as its 32-bit two's complement. A
// magnitude beyond 32 bits counts as no number.
bool ScanNumber(std::string_view line, uint32_t& value) {
    size_t i = SkipWord(line);
    if (i == std::string_view::npos) return false;
    bool negative = false;
    if (i < line.size() && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
    uint64_t magnitude = 0;
    int digits = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(line[i] - '0');
        if (magnitude > kMaxFileMagnitude) return false;
    }
    if (digits == 0) return false;
    value = static_cast<uint32_t>(negative ? (0 - magnitude) : magnitude);
    return true;
}

// The file's lines as the reader sees them: a line ends at LF, a final line without LF
// counts, a line is cut at a NUL byte (the reader handles C strings) and loses its trailing CRs.
std::vector<std::string_view> SplitLines(std::string_view bytes, size_t maxLines) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < bytes.size() && lines.size() < maxLines) {
        size_t end = bytes.find('\n', start);
        const size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        line = line.substr(0, line.find('\0'));
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = next;
    }
    return lines;
}

}  // namespace

std::string DefaultParamFileName(const LocalTime& t) {
    char name[64];
    std::snprintf(name, sizeof(name), "Viz-%04d%02d%02d.fig", t.year, t.month, t.day);
    return name;
}

std::string FormatParamFile(const ParamRecord& r) {
    char code[8];
    std::snprintf(code, sizeof(code), "%04x", kParamFileCode);
    std::string out = KeyField(kFileCodeKey) + code + kParamFileLineEnd;
    for (const ParamDef& d : ParamTable()) {
        if (d.part == RegPart::Text)
            out += KeyField(d.key) + RecordText(r, d.text);
        else
            out += std::string(kKeyIndent) + d.key + kValueGap + std::to_string(GetRaw(r, d));
        out += kParamFileLineEnd;
    }
    return out;
}

bool ParseParamFile(std::string_view bytes, ParamRecord& r) {
    ZeroRecord(r);
    const std::vector<std::string_view> lines = SplitLines(bytes, kParamFileLines);
    uint32_t code = 0;
    if (lines.empty() || !ScanFileCode(lines[0], code) || code != kParamFileCode) return false;
    size_t next = 1;
    for (const ParamDef& d : ParamTable()) {
        if (next >= lines.size()) break;
        const std::string_view line = lines[next++];
        if (d.part == RegPart::Text) {
            if (line.size() <= kParamKeyField) continue;
            std::string_view text = line.substr(kParamKeyField);
            text = text.substr(0, text.find_first_of("\r\n"));
            SetRecordText(r, d.text, text);
        } else {
            uint32_t value = 0;
            if (ScanNumber(line, value)) SetRaw(r, d, value);
        }
    }
    return true;
}

ParamFileResult WriteParamFile(const std::string& path, const ParamRecord& r) {
    const ParamFileResult failed{false,
                                 Prompt{"Open File Error", std::string("Error"), PromptIcon::Stop}};
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return failed;
    const std::string text = FormatParamFile(r);
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // A failed write or close is reported like a file that could not be created: the user
    // must not believe a truncated file holds the parameters.
    if (std::fclose(f) != 0 || !written) return failed;
    return ParamFileResult{true, std::nullopt};
}

ParamFileResult ReadParamFile(const std::string& path, ParamRecord& r) {
    ZeroRecord(r);
    std::ifstream in(path, std::ios::binary);
    const ParamFileResult cannotOpen{false,
                                     Prompt{"打开文件错误", std::string("错误"), PromptIcon::Stop}};
    if (!in) return cannotOpen;
    // Only the first 60 lines matter; the rest of the file is not read.
    std::string bytes;
    std::string line;
    for (int i = 0; i < kParamFileLines && std::getline(in, line); ++i) {
        bytes += line;
        if (!in.eof()) bytes += '\n';
    }
    if (in.bad()) return cannotOpen;  // opened but unreadable, e.g. a directory
    if (!ParseParamFile(bytes, r))
        return ParamFileResult{
            false, Prompt{"文件类型不对，请重试!", std::string("Error"), PromptIcon::Stop}};
    return ParamFileResult{true, std::nullopt};
}

}  // namespace kxr
