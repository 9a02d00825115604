/*
 * Builds the calibration page's labels and prompts from the text constants. Error prompts carry
 * the error caption and the stop icon, outcome prompts carry the prompt caption and the
 * information icon, and check refusals carry their own caption. CalibrationResultPrompt turns an
 * exchange's result code back into the message for the cell, temperature, current or exit failure
 * that produced it.
 */
#include "service/calibration_texts.h"

#include <cstdio>

#include "platform/error.h"
#include "service/calibration.h"

namespace kxr {
namespace {

constexpr int kBlankLabelCell = 9;  // the template's label of cell 9 has a blank: "Cell 9"

// 96 bytes leave room for the multi-byte text of the formats plus any int. snprintf cuts anything
// longer.
std::string Format(const char* format, int value) {
    char text[96];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

Prompt ErrorPrompt(const std::string& text) {
    return Prompt{text, std::string(kCaptionError), PromptIcon::Stop};
}

Prompt OutcomePrompt(const std::string& text) {
    return Prompt{text, std::string(kCaptionPrompt), PromptIcon::Information};
}

}  // namespace

std::string CellLabel(int n) {
    // Only cell 9 gets the space: CellLabel(9) is "Cell 9" and CellLabel(10) is "Cell10".
    return (n == kBlankLabelCell ? "Cell " : "Cell") + std::to_string(n);
}

std::string NtcLabel(int k) {
    return "NTC" + std::to_string(k);
}

Prompt CalibrationCheckPrompt(const std::string& text) {
    return Prompt{text, std::string(kCalibrationCheckCaption), PromptIcon::Stop};
}

Prompt NtcReferenceNotNumberPrompt(int row) {
    return ErrorPrompt(Format(kNtcReferenceNotNumberFormat, row));
}

Prompt CalibrationPortBusyPrompt() {
    return ErrorPrompt(kCalibrationPortBusyText);
}
Prompt CalibrationOpenFailedPrompt() {
    return ErrorPrompt(kCalibrationOpenFailedText);
}
Prompt CalibrationSettingRefusedPrompt() {
    return ErrorPrompt(kCalibrationSettingRefusedText);
}

Prompt CalibrationResultPrompt(int result, int count) {
    if (result == kCalibrationOk)
        return OutcomePrompt(count > 0 ? kCalibrationDoneText : kCalibrationVoidText);
    // The cell range is tested first, then the temperature range, and only then is the code read
    // as a job number. Any other code, 255 included, gets the exit-failure text.
    if (result >= 1 && result <= kLastCellResult)
        return OutcomePrompt(Format(kCellCalibrationFailedFormat, result));
    if (result >= kFirstTempResult && result <= kLastTempResult)
        return OutcomePrompt(kTempCalibrationFailedText);
    switch (static_cast<CalibrationJob>(result)) {
        case CalibrationJob::ZeroCurrent:
            return OutcomePrompt(kZeroCurrentFailedText);
        case CalibrationJob::ChargeCurrent:
            return OutcomePrompt(kChargeCurrentFailedText);
        case CalibrationJob::DischargeCurrent:
            return OutcomePrompt(kDischargeCurrentFailedText);
        default:
            return OutcomePrompt(kCalibrationExitFailedText);
    }
}

}  // namespace kxr
