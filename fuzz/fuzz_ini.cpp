// Any text as the settings file: reading never fails, and a value written into it is read
// back unchanged whatever else the file holds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)kxr::FindProfileValue(text, "SerilSet", "CommPortNum");
    if (auto v = kxr::FindProfileValue(text, "SerilSet", "BaudRate"))
        (void)kxr::ParseProfileInt(*v, 9600);

    static const std::string path = "/tmp/kxr-fuzz-ini-" + std::to_string(::getpid()) + ".ini";
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << text;
    }
    if (!kxr::WriteProfileString("SerilSet", "CommPortNum", "17", path)) __builtin_trap();
    if (kxr::ReadProfileInt("SerilSet", "CommPortNum", -1, path) != 17) __builtin_trap();
    return 0;
}
