#include "calibration_page.h"

namespace kxr::gui {

CCalibrationPage::CCalibrationPage(QWidget* parent) : CTemplatePage(QStringLiteral("calibration_131"), parent) {}

}  // namespace kxr::gui
