/*
 * Reads and writes INI-style settings files as whole texts. The text is split into lines, sections
 * are found by bracketed names and keys by the text before the first '=', all compared without
 * regard to case. A read scans from the top and returns the first matching key in any section with
 * a matching name. A write edits only the first matching section, rebuilds the text with CR LF
 * ends, writes it to a temporary file and renames that over the original. ParseProfileInt turns a
 * value into an int that saturates at the 32-bit limits.
 */
#include "platform/ini_file.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace kxr {
namespace {

constexpr const char* kLineEnd = "\r\n";

// Only spaces and tabs are trimmed. SplitLines has already removed any CR.
std::string Trim(const std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Splits into lines without their CR LF or LF ends.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            lines.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    // Text after the last newline becomes a line, but a trailing newline adds no empty one, so
    // "a\r\nb\n" gives "a" and "b". Empty lines in the middle are kept.
    if (!cur.empty()) {
        if (cur.back() == '\r') cur.pop_back();
        lines.push_back(cur);
    }
    return lines;
}

// "[name]" -> name; otherwise nothing.
std::optional<std::string> SectionName(const std::string& line) {
    const std::string t = Trim(line);
    // Anything after the first ']' is ignored, so "[Port] ; x" names Port. "[Port" with no ']' is
    // not a section.
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    const size_t close = t.find(']');
    if (close == std::string::npos) return std::nullopt;
    return Trim(t.substr(1, close - 1));
}

// "key=value" -> key; otherwise nothing.
std::optional<std::string> KeyName(const std::string& line) {
    // Splits at the first '=', so a value may itself contain '='.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return std::nullopt;
    return Trim(line.substr(0, eq));
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

}  // namespace

std::optional<std::string> FindProfileValue(const std::string& text, const std::string& section,
                                            const std::string& key) {
    bool inSection = false;
    for (const std::string& line : SplitLines(text)) {
        if (auto name = SectionName(line)) {
            // Each header resets the flag, so every section with a matching name is searched, not
            // just the first.
            inSection = EqualNoCase(*name, section);
            continue;
        }
        if (!inSection) continue;
        auto k = KeyName(line);
        if (k && EqualNoCase(*k, key)) return Trim(line.substr(line.find('=') + 1));
    }
    return std::nullopt;
}

int ParseProfileInt(const std::string& value, int defaultValue) {
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    // A blank value gives the default. Text that starts with a non-digit gives 0 instead, so "abc"
    // or "-" reads as 0.
    if (i == value.size()) return defaultValue;
    bool negative = false;
    if (value[i] == '-' || value[i] == '+') {
        negative = value[i] == '-';
        ++i;
    }
    long long n = 0;
    for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
        n = n * 10 + (value[i] - '0');
        // Capping at INT_MAX + 1 stops n from overflowing on long digit runs and still lets
        // "-2147483648" reach INT_MIN. The clamp then brings "+2147483648" down to INT_MAX.
        if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) n = -n;
    return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

std::optional<std::string> ReadProfileString(const std::string& section, const std::string& key,
                                             const std::string& path) {
    std::string text;
    // An unreadable file is treated the same as a missing key.
    if (!ReadWholeFile(path, text)) return std::nullopt;
    return FindProfileValue(text, section, key);
}

int ReadProfileInt(const std::string& section, const std::string& key, int defaultValue,
                   const std::string& path) {
    auto v = ReadProfileString(section, key, path);
    if (!v) return defaultValue;
    return ParseProfileInt(*v, defaultValue);
}

bool WriteProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& path) {
    std::string text;
    ReadWholeFile(path, text);  // a missing file starts empty
    std::vector<std::string> lines = SplitLines(text);

    // Find the section, the key inside it, and the last line that belongs to the section.
    long sectionLine = -1;
    long keyLine = -1;
    long lastOfSection = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto name = SectionName(lines[i])) {
            // Stops at the first header after the matching section, so only the first section with
            // that name is searched and edited.
            if (sectionLine >= 0) break;
            if (EqualNoCase(*name, section)) {
                sectionLine = static_cast<long>(i);
                lastOfSection = sectionLine;
            }
            continue;
        }
        if (sectionLine < 0) continue;
        // Blank lines are not counted, so a new key goes right after the section's last non-blank
        // line, ahead of any blank lines before the next section.
        if (!Trim(lines[i]).empty()) lastOfSection = static_cast<long>(i);
        auto k = KeyName(lines[i]);
        if (k && EqualNoCase(*k, key)) {
            keyLine = static_cast<long>(i);
            break;
        }
    }

    const std::string entry = key + "=" + value;
    if (keyLine >= 0) {
        // The key keeps the name it was first written with.
        std::string& line = lines[static_cast<size_t>(keyLine)];
        // Keeps everything up to and including the first '=', so setting "Baud = 9600" to 19200
        // gives "Baud =19200", dropping the space after '='.
        line = line.substr(0, line.find('=') + 1) + value;
    } else if (sectionLine >= 0) {
        lines.insert(lines.begin() + lastOfSection + 1, entry);
    } else {
        // With no matching section, a new one is appended at the end with the key as its only
        // entry.
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    }

    std::string out;
    for (const std::string& l : lines) out += l + kLineEnd;
    // The temporary file is the path plus ".tmp". Any failure before the rename leaves the
    // original file untouched.
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) return false;
        f << out;
        // The flush is checked inside the scope, so a failed write returns false before anything
        // is renamed.
        if (!f.flush()) return false;
    }
    // Replace in one step so a crash never leaves a half-written settings file.
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace kxr
