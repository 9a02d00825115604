#pragma once
#include "template_page.h"

namespace kxr::gui {

// "Calibration ": calibration of the board's measurements. Its controls arrive with that work; until then it is an empty page of its
// template's size, so the tab control carries all four pages.
class CCalibrationPage : public CTemplatePage {
    Q_OBJECT
public:
    explicit CCalibrationPage(QWidget* parent = nullptr);
};

}  // namespace kxr::gui
