// Any bytes as a parameter file: reading the file and parsing the same bytes agree, a refused
// file leaves the record zeroed, a loaded record writes a file that loads back to itself, and
// the Setting page's round trip (show, then check and convert) never yields a value that does
// not fit its register and is stable on a second pass.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "params/page_values.h"
#include "params/param_file.h"
#include "params/param_table.h"

namespace {

constexpr kxr::LocalTime kToday{2026, 12, 6, 0, 0, 0};

const std::string& ScratchFile() {
    static const std::string path = [] {
        char name[] = "/tmp/fuzz_param_file.XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) __builtin_trap();
        ::close(fd);
        return std::string(name);
    }();
    return path;
}

void WriteScratch(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(ScratchFile().c_str(), "wb");
    if (!f) __builtin_trap();
    if (size && std::fwrite(data, 1, size, f) != size) __builtin_trap();
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kxr;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    ParamRecord parsed{};
    parsed.ProtectCounters[0] = 1;  // must be zeroed whatever happens
    const bool ok = ParseParamFile(bytes, parsed);
    for (uint32_t c : parsed.ProtectCounters)
        if (c != 0) __builtin_trap();
    if (!ok && !(parsed == ParamRecord{})) __builtin_trap();

    // The file reader sees the same lines.
    WriteScratch(data, size);
    ParamRecord read{};
    const ParamFileResult fileResult = ReadParamFile(ScratchFile(), read);
    if (fileResult.ok != ok || !(read == parsed)) __builtin_trap();
    if (!ok) {
        if (!fileResult.prompt || fileResult.prompt->text != "文件类型不对，请重试!")
            __builtin_trap();
        return 0;
    }
    if (parsed.ManufacturerName[0] > kMaxTextChars || parsed.DeviceName[0] > kMaxTextChars ||
        parsed.BarCode[0] > kMaxTextChars)
        __builtin_trap();

    // What it writes loads back to itself: 60 lines, each ending CR CR LF.
    const std::string written = FormatParamFile(parsed);
    size_t lines = 0;
    for (size_t at = written.find("\r\r\n"); at != std::string::npos;
         at = written.find("\r\r\n", at + 3))
        ++lines;
    if (lines != kParamFileLines || written.size() < 3 ||
        written.compare(written.size() - 3, 3, "\r\r\n") != 0)
        __builtin_trap();
    ParamRecord again{};
    if (!ParseParamFile(written, again) || !(again == parsed)) __builtin_trap();

    // The page: shown, checked and converted; what passes fits its registers and is stable.
    PageValues page = DefaultPageValues(kToday);
    ShowRecord(parsed, page);
    ParamRecord converted{};
    std::vector<Prompt> prompts;
    if (!CheckAndConvert(page, converted, prompts)) {
        if (prompts.empty() || !(converted == ParamRecord{})) __builtin_trap();
        return 0;
    }
    if (!prompts.empty()) __builtin_trap();
    for (const ParamDef& d : ParamTable())
        if (d.part != RegPart::Text && GetRaw(converted, d) > RawMax(d)) __builtin_trap();
    PageValues shownAgain = DefaultPageValues(kToday);
    ShowRecord(converted, shownAgain);
    ParamRecord convertedAgain{};
    if (!CheckAndConvert(shownAgain, convertedAgain, prompts) || !(convertedAgain == converted))
        __builtin_trap();
    return 0;
}
