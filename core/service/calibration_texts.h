#pragma once
#include <string>

#include "platform/prompt.h"

namespace kxr {

// The texts the "Calibration " page's code shows (its fixed labels are in its template), kept
// here so that the page, `kxr calibrate` and the tests use the same words.

constexpr const char* kCalibrationTabTitle = "Calibration ";

// "Cell1" ... "Cell8", "Cell 9", "Cell10" ... "Cell32".
std::string CellLabel(int n);
// "NTC1" ... "NTC8".
std::string NtcLabel(int k);

// Reading boxes.
constexpr const char* kCellReadingFormat = "%dmV";
constexpr const char* kNtcReadingFormat = "%0.1fC";
constexpr const char* kCurrentReadingFormat = "%d";

// Captions.
constexpr const char* kCalibrationCheckCaption = "????";

// Refusals of the current buttons (check caption, error icon).
constexpr const char* kZeroCurrentReferenceText = "不能使用0电流校准";
constexpr const char* kDischargingNoChargeText = "正在放电中，不能校准充电电流！";
constexpr const char* kChargingNoDischargeText = "正在充电中，不能校准放电电流！";
// No reading has arrived yet, so the direction of the current is not known.
constexpr const char* kNoCurrentReadingText = "尚无电流读数，请先读取电池数据后再校准!";
// An NTC reference box whose text holds no number at all.
constexpr const char* kNtcReferenceNotNumberFormat = "NTC%d参考温度不是有效数字!";

// The exchange's own failures ("Error", error icon).
constexpr const char* kCalibrationPortBusyText = "串口已经被占用, 请重试!";
constexpr const char* kCalibrationOpenFailedText = "打开串口失败, 请重试!";
// The board did not take the setting mode: nothing was calibrated.
constexpr const char* kCalibrationSettingRefusedText = "与BMS通讯失败，无法进入设置模式!";

// Outcomes ("Prompt", information icon).
constexpr const char* kCalibrationDoneText = "校准成功!";
constexpr const char* kCalibrationVoidText = "所有数值都为0，校准无效";
constexpr const char* kCellCalibrationFailedFormat = "校准第%d节失败!";
constexpr const char* kTempCalibrationFailedText = "校准温度失败!";
constexpr const char* kZeroCurrentFailedText = "校准静态电流失败!";
constexpr const char* kChargeCurrentFailedText = "校准充电电流失败!";
constexpr const char* kDischargeCurrentFailedText = "校准放电电流失败!";
constexpr const char* kCalibrationExitFailedText = "Unkown error occured!";

Prompt CalibrationCheckPrompt(const std::string& text);
Prompt NtcReferenceNotNumberPrompt(int row);
Prompt CalibrationPortBusyPrompt();
Prompt CalibrationOpenFailedPrompt();
Prompt CalibrationSettingRefusedPrompt();
// The outcome of an exchange by its result r and the count c of values written.
Prompt CalibrationResultPrompt(int result, int count);

}  // namespace kxr
