#pragma once
#include <string>

#include "platform/prompt.h"

namespace kxr {

// The texts the "OtherFunction" page's code shows (its fixed labels are in its template), kept
// here so that the page, `kxr control`, `kxr modbus` and the tests use the same words.

constexpr const char* kOtherFunctionTabTitle = "OtherFunction";

// The labels of the MODBUS request and reply boxes, which `kxr modbus` prints too.
constexpr const char* kModbusRequestLabel = "TX_DATA:";
constexpr const char* kModbusReplyLabel = "RX_DATA:";

// Refused input and the exchanges' own failures ("Error", error icon).
constexpr const char* kCapacityOutOfRangeText = "剩余容量数值超出范围最大655350!";
constexpr const char* kControlPortBusyText = "串口已经被占用, 请重试!";
constexpr const char* kControlOpenFailedText = "打开串口失败,请重试!";
constexpr const char* kControlSettingRefusedText = "与BMS通讯失败，无法进入设置模式!";
constexpr const char* kModbusWrongAddressText = "设备地址不对!";
constexpr const char* kModbusWrongCommandText = "功能码不对，目前只支持0x03(查询命令)!";

// Outcomes of the board commands ("Prompt", information icon).
constexpr const char* kCapacityDoneText = "编辑容量成功";
constexpr const char* kCapacityFailedText = "编辑容量错误!";
constexpr const char* kMosDoneText = "控制MOS管成功";
constexpr const char* kMosFailedText = "控制MOS管失败，请重试";
constexpr const char* kBalanceOpenedText = "打开均衡成功";
constexpr const char* kBalanceOpenFailedText = "打开均衡失败";
constexpr const char* kBalanceClosedText = "关闭均衡成功";
constexpr const char* kBalanceCloseFailedText = "关闭均衡失败";
constexpr const char* kExitDoneText = "退出成功";
constexpr const char* kExitFailedText = "退出失败";

// Outcomes of the MODBUS exchange ("Prompt", information icon).
constexpr const char* kModbusSendFailedText = "发送指令失败,请重试!";
constexpr const char* kModbusNoLengthText = "读取长度失败,请重试!";
constexpr const char* kModbusExceptionText = "返回错误代码";
constexpr const char* kModbusDataMissingText = "读取数据失败,请重试!";
constexpr const char* kModbusCrcErrorText = "CrC校验错误,请确认";

// The request and reply boxes: each byte as two hex digits and two blanks, or, for the four
// bytes of an exception reply, without blanks.
constexpr const char* kModbusByteFormat = "%02X  ";
constexpr const char* kModbusExceptionByteFormat = "%02X";

Prompt ControlErrorPrompt(const std::string& text);
Prompt ControlOutcomePrompt(const std::string& text);

}  // namespace kxr
