/*
 * Turns the board's register blocks (basic info, cell voltages, hardware version) into PackStatus
 * fields in raw units. It then derives signed, scaled and formatted values from those fields for
 * display. Multi-byte fields are big-endian words. The protection labels double as the source of
 * machine keys: ProtectionKey derives each key from its label's letters.
 */
#include "link/pack_status.h"

#include <cstdio>

namespace kxr {

// The index is the protection bit. Editing a label also changes the key ProtectionKey derives from
// it.
const char* const kProtectionLabels[kProtectionLabelCount] = {
    "CellOverVoltage:", "CellUnderVoltage:", "PackOverVoltage:", "PackUnderVoltage:",
    "ChgHighTemp:",     "ChgLowTemp:",       "DsgHighTemp:",     "DsgLowTemp:",
    "ChgOverCurrent:",  "DsgOverCurrent:",   "Short Circuit :",  "AFE Error:",
    "BMS LOCK:",
};

PackStatus g_PackStatus;

// Trace for "Short Circuit :": "Short" becomes "short"; the space ends the word; "C" then adds '_'
// and "circuit"; the trailing " :" adds nothing. The result is "short_circuit". "BMS LOCK:" gives
// "bms_lock".
std::string ProtectionKey(int bit) {
    if (bit < 0 || bit >= kProtectionLabelCount) return std::string();
    std::string key;
    bool wordEnded = true;  // the next letter starts a word
    char previous = ' ';
    for (const char* c = kProtectionLabels[bit]; *c; ++c) {
        const bool upper = *c >= 'A' && *c <= 'Z';
        const bool lower = *c >= 'a' && *c <= 'z';
        if (!upper && !lower) {
            wordEnded = true;
        } else {
            // A capital after a small letter starts a word ("Cell|Over"); a run of capitals
            // ("AFE", "LOCK") stays one.
            const bool startsWord = wordEnded || (upper && previous >= 'a' && previous <= 'z');
            // The underscore goes only between words, never at the start, and separators alone
            // never add one.
            if (startsWord && !key.empty()) key += '_';
            key += static_cast<char>(upper ? *c - 'A' + 'a' : *c);
            wordEnded = false;
        }
        previous = *c;
    }
    return key;
}

namespace {

uint16_t Word(const uint8_t* d, int k) {
    // Big-endian: bytes 0x01 0x2C give 300.
    return static_cast<uint16_t>(d[k] * 256 + d[k + 1]);
}

}  // namespace

void DecodeBasicInfo(PackStatus& s, const uint8_t* block) {
    const int len = block[0];
    const uint8_t* d = block + 1;
    // A short block leaves missing bytes as zero rather than reading past what arrived.
    uint8_t buf[64] = {};
    // block[0] may claim up to 255 bytes, but only the first 64 are copied.
    for (int i = 0; i < len && i < 64; ++i) buf[i] = d[i];
    d = buf;
    s.PackVoltage = Word(d, 0);
    s.Current = Word(d, 2);
    s.RemainCapacity = Word(d, 4);
    s.FullCapacity = Word(d, 6);
    s.Cycle = Word(d, 8);
    s.ProductionDate = Word(d, 10);
    // The word at offset 14 is the high half. For example, 0x0001 at offset 14 and 0x0003 at
    // offset 12 give 0x00010003, so cells 1, 2 and 17 are balancing.
    s.BalanceStatus = static_cast<uint32_t>(Word(d, 14)) * 65536u + Word(d, 12);
    s.ProtectStatus = Word(d, 16);
    s.SoftVersion = d[18];
    s.RSOC = d[19];
    s.FetStatus = d[20];
    s.CellCount = d[21];
    s.TempCount = d[22];
    const int temps = s.TempCount < kMaxTemps ? s.TempCount : kMaxTemps;
    for (int i = 0; i < temps; ++i) {
        const int k = 23 + 2 * i;
        // Only sensors whose bytes arrived are stored (the block holds at most 64 bytes).
        if (k + 1 < len) s.Temperature[i] = Word(d, k);
    }
}

void DecodeCellVoltages(PackStatus& s, const uint8_t* block) {
    // The cell count comes from the block length, not from CellCount. An odd trailing byte is
    // ignored, and cells past the block keep their earlier values.
    const int count = block[0] / 2;
    for (int i = 0; i < count && i < kMaxCells; ++i) s.CellVoltage[i] = Word(block + 1, 2 * i);
}

void DecodeHardwareVersion(PackStatus& s, const uint8_t* block) {
    const int len = block[0] < kMaxHardwareVersion ? block[0] : kMaxHardwareVersion;
    s.HardwareVersionLength = static_cast<uint8_t>(len);
    // The copied bytes are not NUL-terminated; the stored length says where they end.
    for (int i = 0; i < len; ++i) s.HardwareVersion[i] = static_cast<char>(block[1 + i]);
}

int ShownCellCount(const PackStatus& s) {
    return s.CellCount < kMaxCells ? s.CellCount : kMaxCells;
}
int ShownTempCount(const PackStatus& s) {
    return s.TempCount < kMaxTemps ? s.TempCount : kMaxTemps;
}

CellStats ComputeCellStats(const PackStatus& s) {
    CellStats st;
    st.highestMv = s.CellVoltage[0];
    st.lowestMv = s.CellVoltage[0];
    const int n = ShownCellCount(s);
    uint32_t sum = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t v = s.CellVoltage[i];
        if (v > st.highestMv) st.highestMv = v;
        if (v < st.lowestMv) st.lowestMv = v;
        sum += v;
    }
    st.differenceMv = static_cast<int32_t>(st.highestMv) - static_cast<int32_t>(st.lowestMv);
    if (s.CellCount > 0) {
        // PackVoltage is in 10 mV units. 5280 (52.80 V) over 16 cells gives 52800 / 16 = 3300 mV.
        // This average divides by CellCount, while logAverageMv divides by the count capped at 32.
        // Both are skipped at 0 cells, so n is at least 1 on this path.
        st.viewAverageMv = s.PackVoltage * 10u / s.CellCount;
        st.logAverageMv = sum / static_cast<uint32_t>(n);
    }
    return st;
}

int SignedCurrent(const PackStatus& s) {
    const int raw = static_cast<int>(s.Current & 0xFFFF);
    // Two's complement of the low 16 bits: 0xFF38 gives 65336 - 65536 = -200, which is -2.00 A.
    return (raw & 0x8000) ? raw - 65536 : raw;
}

double CurrentAmps(const PackStatus& s) {
    return SignedCurrent(s) * 0.01;
}
double PackVolts(const PackStatus& s) {
    return s.PackVoltage * 0.01;
}
double TemperatureC(uint16_t tenthsKelvin) {
    // The value is promoted to int, so readings below 2731 come out negative. For example, 2981
    // gives 25.0.
    return (tenthsKelvin - kKelvinZeroTenths) * 0.1;
}
bool ChargeFetOn(const PackStatus& s) {
    return (s.FetStatus & 0x01) != 0;
}
bool DischargeFetOn(const PackStatus& s) {
    return (s.FetStatus & 0x02) != 0;
}

namespace {
std::string FormatDouble(const char* fmt, double v) {
    char buf[48];
    // Output longer than 47 characters is truncated.
    std::snprintf(buf, sizeof(buf), fmt, v);
    return buf;
}
}  // namespace

std::string FormatPackVolts(const PackStatus& s) {
    return FormatDouble("%0.2f", PackVolts(s));
}
std::string FormatCurrentAmps(const PackStatus& s) {
    return FormatDouble("%0.2f", CurrentAmps(s));
}
std::string FormatMilliVoltsAsVolts(uint32_t millivolts) {
    return FormatDouble("%0.3f", millivolts * 0.001);
}
std::string FormatTemperatureC(uint16_t tenthsKelvin) {
    return FormatDouble("%0.1f", TemperatureC(tenthsKelvin));
}

std::string FormatProductionDate(uint16_t date) {
    char buf[32];
    // The year has 7 bits, the month 4 and the day 5. For example, 12465 = 24 << 9 | 5 << 5 | 17
    // gives "2024-05-17".
    std::snprintf(buf, sizeof(buf), "%d-%02d-%02d", (date >> 9) + 2000, (date >> 5) & 0x0F,
                  date & 0x1F);
    return buf;
}

std::string FormatSoftVersion(const PackStatus& s) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%02X", s.SoftVersion);
    return buf;
}

std::string HardwareVersionBytes(const PackStatus& s) {
    // The length is capped again, so a record with a larger length still reads only inside the
    // array.
    const int n = s.HardwareVersionLength < kMaxHardwareVersion ? s.HardwareVersionLength
                                                                : kMaxHardwareVersion;
    return std::string(s.HardwareVersion, static_cast<size_t>(n));
}

}  // namespace kxr
