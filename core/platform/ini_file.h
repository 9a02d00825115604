#pragma once
#include <optional>
#include <string>

namespace kxr {

// Private-profile INI files as the settings file uses them: "[Section]" and "key=value"
// lines ended by CR LF. Section and key names match without regard to case.

// Creates the file, the section or the key as needed; replaces an existing value in
// place, so keys keep the order in which they were first written. Returns false when
// the file cannot be written.
bool WriteProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& path);

// The value of the key, or nothing when the file, the section or the key is missing.
std::optional<std::string> ReadProfileString(const std::string& section, const std::string& key,
                                             const std::string& path);

// The key's value read as a decimal integer (optional sign, leading digits; text that does
// not start with a number reads as 0); `defaultValue` when the file, section or key is
// missing or the value is empty. Values beyond the 32-bit range saturate.
int ReadProfileInt(const std::string& section, const std::string& key, int defaultValue,
                   const std::string& path);

// Parsing used by the functions above, on the file's text (exposed for tests and fuzzing).
std::optional<std::string> FindProfileValue(const std::string& text, const std::string& section,
                                            const std::string& key);
int ParseProfileInt(const std::string& value, int defaultValue);

}  // namespace kxr
