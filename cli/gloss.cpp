/*
 * Adds an English gloss after known Chinese messages, one line at a time. Glossed splits the text
 * on newlines, and GlossLine tries every entry of kGlosses against the start of each line, keeping
 * the longest match. MatchAtStart compares one pattern, where a single %d hole matches a run of
 * decimal digits whose value is then put into the English text. Lines that match nothing, and the
 * newlines between lines, are copied unchanged.
 */
#include "gloss.h"

#include <cctype>
#include <cstring>
#include <sstream>

namespace kxr::cli {
namespace {

// An entry matches only at a line's start, and the English is put in parentheses right after the
// matched bytes.
struct Gloss {
    // Every entry whose text holds "%d" also has "%d" in its English, where the matched number is
    // put.
    const char* text;  // "%d" stands for a number
    const char* english;
};

// clang-format off
constexpr Gloss kGlosses[] = {
    {"校准成功!", "calibration succeeded"},
    {"校准第%d节失败!", "calibrating cell %d failed"},
    {"校准温度失败!", "calibrating the temperatures failed"},
    {"校准静态电流失败!", "calibrating the idle current failed"},
    {"校准充电电流失败!", "calibrating the charge current failed"},
    {"校准放电电流失败!", "calibrating the discharge current failed"},
    {"所有数值都为0，校准无效", "every value is 0: nothing to calibrate"},
    {"不能使用0电流校准", "cannot calibrate with a current of 0"},
    {"NTC%d参考温度不是有效数字!", "the reference temperature of NTC%d is not a number"},
    {"尚无电流读数，请先读取电池数据后再校准!", "no current reading yet: read the pack first, then calibrate"},
    {"正在充电中，不能校准放电电流！", "the pack is charging: the discharge current cannot be calibrated"},
    {"正在放电中，不能校准充电电流！", "the pack is discharging: the charge current cannot be calibrated"},
    {"与BMS通讯失败，无法进入设置模式!", "no answer from the board: its setting mode could not be entered"},
    {"编辑容量成功", "capacity set"},
    {"编辑容量错误!", "setting the capacity failed"},
    {"剩余容量数值超出范围最大655350!", "remaining capacity out of range: at most 655350"},
    {"控制MOS管成功", "FETs switched"},
    {"控制MOS管失败，请重试", "switching the FETs failed, try again"},
    {"打开均衡成功", "balancing opened"},
    {"打开均衡失败", "opening balancing failed"},
    {"关闭均衡成功", "balancing closed"},
    {"关闭均衡失败", "closing balancing failed"},
    {"退出成功", "the board left its setting mode"},
    {"退出失败", "leaving the setting mode failed"},
    {"发送指令失败,请重试!", "sending the command failed, try again"},
    {"设备地址不对!", "wrong device address"},
    {"功能码不对，目前只支持0x03(查询命令)!", "wrong function code: only 0x03 (read) is supported"},
    {"CrC校验错误,请确认", "CRC error, please check"},
    {"读取数据失败,请重试!", "reading the data failed, try again"},
    {"读取长度失败,请重试!", "reading the length failed, try again"},
    {"返回错误代码", "the board answered with an error code"},
    {"串口已经被占用, 请重试!", "the port is in use, try again"},
    {"通讯端口被占用，请稍后重试.", "the port is in use, try again later"},
    {"通讯口被暂用，稍后在重试！", "the port is busy, try again later"},
    {"打开串口失败，请重试！", "could not open the port, try again"},
    {"打开串口失败, 请重试!", "could not open the port, try again"},
    {"打开串口失败,请重试!", "could not open the port, try again"},
    {"打开设备失败!", "could not open the device"},
    {"无有效串口!", "no usable port"},
    {"升级成功!", "update succeeded"},
    {"升级失败，请重试!", "update failed, try again"},
    {"文件路径为空，请选择HEX文件!", "no file given: choose a HEX file"},
    {"打开文件错误!", "could not open the file"},
    {"打开文件错误", "could not open the file"},
    {"文件类型不对，请重试!", "not a parameter file, try again"},
    {"读取参数错误！请重试", "reading the parameters failed, try again"},
    {"设备名称的内容不能为空", "the model must not be empty"},
    {"生产日期内容无效", "the manufacture date is not valid"},
    {"单体过压保护值超出正常范围3000~4500mV！", "cell over-voltage protection outside 3000 to 4500 mV"},
    {"单体过压保护释放值超出正常范围3000~4500mV！", "cell over-voltage release outside 3000 to 4500 mV"},
    {"单体欠压保护值超出正常范围1500~3700mV！", "cell under-voltage protection outside 1500 to 3700 mV"},
    {"整组欠压保护值超出正常范围15000mV~100000mV！", "pack under-voltage protection outside 15000 to 100000 mV"},
    {"整组欠压保护释放值超出正常范围15000mV~100000mV！", "pack under-voltage release outside 15000 to 100000 mV"},
    {"整组过压保护超出正常范围15000mV~150000mV！", "pack over-voltage protection outside 15000 to 150000 mV"},
    {"整组过压保护释放值超出正常范围15000mV~100000mV！", "pack over-voltage release outside 15000 to 100000 mV"},
    {"硬件过压保护值超出正常范围3200mV~4600mV！", "hardware over-voltage protection outside 3200 to 4600 mV"},
    {"硬件欠压保护值超出正常范围1600mV~3100mV！", "hardware under-voltage protection outside 1600 to 3100 mV"},
    {"请确认！", "please check"},
};
// clang-format on

// When `line` starts with the gloss's text, how many bytes it spans and the number that stood
// for "%d" (or -1).
size_t MatchAtStart(const std::string& line, const char* pattern, long& number) {
    number = -1;
    // A pattern without a hole is a plain prefix compare, and the result is the pattern's byte
    // length.
    const char* hole = std::strstr(pattern, "%d");
    if (!hole) {
        const size_t n = std::strlen(pattern);
        return line.compare(0, n, pattern) == 0 ? n : 0;
    }
    const size_t head = static_cast<size_t>(hole - pattern);
    // A line shorter than the part before the hole compares unequal, so it cannot match.
    if (line.compare(0, head, pattern, head) != 0) return 0;
    size_t i = head;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    if (i == head) return 0;
    number = std::stol(line.substr(head, i - head));
    const char* tail = hole + 2;
    const size_t tn = std::strlen(tail);
    // Returns the byte offset just past the match: head + digit count + tail length. 0 means no
    // match.
    return line.compare(i, tn, tail) == 0 ? i + tn : 0;
}

// Every entry is tried, and a match must be strictly longer than the best so far to replace it. Of
// two entries where one is the other plus a trailing mark, the longer one wins, so the gloss lands
// after the mark. Among equal lengths, the earlier entry stays.
std::string GlossLine(const std::string& line) {
    size_t best = 0;
    std::string english;
    for (const Gloss& g : kGlosses) {
        long number = -1;
        const size_t n = MatchAtStart(line, g.text, number);
        if (n <= best) continue;
        best = n;
        english = g.english;
        // The number is set only for patterns with a hole, so English without "%d" is never
        // searched.
        if (number >= 0) {
            const size_t at = english.find("%d");
            english.replace(at, 2, std::to_string(number));
        }
    }
    if (best == 0) return line;
    // For example, "X! rest" matching "X!" becomes "X! (gloss) rest".
    return line.substr(0, best) + " (" + english + ")" + line.substr(best);
}

}  // namespace

// The loop runs while start <= size, so text ending in "\n" gets a final empty line and keeps its
// trailing newline. Empty text gives empty output.
std::string Glossed(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        out += GlossLine(line);
        if (end == std::string::npos) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

}  // namespace kxr::cli
