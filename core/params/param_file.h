#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "params/param_record.h"
#include "platform/local_clock.h"
#include "platform/prompt.h"

namespace kxr {

// The parameter file: 60 single-byte text lines of raw register values. Line 1 is the file
// code, lines 2..57 the numeric parameters, lines 58..60 the texts, all in table order.
// Every line ends with CR CR LF on disk; the reader also takes CR LF or LF.
constexpr uint16_t kParamFileCode = 0x3838;
constexpr int kParamFileLines = 60;
constexpr int kParamKeyField = 25;  // width of the key field of lines 1 and 58..60
constexpr const char* kParamFileLineEnd = "\r\r\n";

// The file dialogs of "Save" and "Open".
constexpr const char* kParamFileFilter = "Data files(*.fig)|*.fig|All files(*.*)|*.*||";
constexpr const char* kParamFileExtension = "fig";
constexpr const char* kParamFileOpenName = "*.fig";
// "Viz-%04d%02d%02d.fig" of the day.
std::string DefaultParamFileName(const LocalTime& today);

// The file's bytes for a record.
std::string FormatParamFile(const ParamRecord& r);
// Reads file bytes into the record, which is zeroed first. False (record zeroed) when the
// first line does not carry the file code. Values are matched to fields by line position;
// keys are not compared. A missing line or a line without a number leaves its field 0, a
// missing or short text line leaves the text empty; texts are cut at 31 characters.
bool ParseParamFile(std::string_view bytes, ParamRecord& r);

struct ParamFileResult {
    bool ok = false;
    std::optional<Prompt> prompt;  // the message to show when !ok
};

// Writes the record's file. A file that cannot be created or written gives "Open File Error".
ParamFileResult WriteParamFile(const std::string& path, const ParamRecord& r);
// Reads a file into the record (zeroed first, whatever happens). A file that cannot be opened
// gives "打开文件错误"; a wrong first line "文件类型不对，请重试!".
ParamFileResult ReadParamFile(const std::string& path, ParamRecord& r);

}  // namespace kxr
