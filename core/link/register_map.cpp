/*
 * Holds one table of register ranges, each row giving the first and last register, the operation,
 * what the registers carry and which jobs use them, plus a lookup that finds the row covering a
 * register. The table is built on first use and the lookup returns a pointer into it.
 */
#include "link/register_map.h"

namespace kxr {

const std::vector<RegisterRange>& RegisterMap() {
    using enum RegisterOp;
    // A function-local static is built once on the first call and lives to the end of the program,
    // so the pointers FindRegister returns stay valid.
    static const std::vector<RegisterRange> kMap = {
        {0x00, 0x00, Write, "0x3A6C: enter the setting mode", "parameters, calibration, control"},
        {0x01, 0x01, Write, "0x0000: leave the setting mode; 0x2828: leave it and store",
         "parameters, calibration, control"},
        {0x02, 0x02, Write, "0x4E71: start the firmware loader (answer not examined)", "firmware"},
        {0x03, 0x03, Block, "basic information, 23 + 2 x sensors bytes", "monitoring"},
        {0x04, 0x04, Block, "cell voltages, 2 bytes per cell, mV", "monitoring"},
        {0x05, 0x05, Block, "hardware version text", "monitoring"},
        {0x10, 0x37, Read, "one 16-bit parameter each (0x2E is also the NTC mask)",
         "parameters, calibration"},
        {0x38, 0x3F, Read, "two 8-bit parameters each", "parameters"},
        {0xA0, 0xA2, Block, "counted texts", "parameters"},
        {0xAA, 0xAA, Block, "protection counters, 2 bytes each", "parameters"},
        {0xAD, 0xAF, Write, "current calibration points, mA", "calibration"},
        {0xB0, 0xCF, Write, "cell voltage references, mV", "calibration"},
        {0xD0, 0xD7, Write, "temperature references, 0.1 K", "calibration"},
        {0xE0, 0xE0, Write, "remaining capacity, 10 mAh", "control"},
        {0xE1, 0xE1, Write, "FET switch-off mask", "control"},
        {0xE2, 0xE2, Write, "balancing command 1, 2 or 3", "control"},
    };
    return kMap;
}

const RegisterRange* FindRegister(uint8_t r) {
    // Rows are tried in table order and the first covering `r` wins; no two ranges overlap, so
    // 0x2E finds the 0x10..0x37 row. A register outside every row, such as 0x06, gives nullptr.
    for (const RegisterRange& row : RegisterMap())
        if (r >= row.first && r <= row.last) return &row;
    return nullptr;
}

}  // namespace kxr
