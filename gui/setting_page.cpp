#include "setting_page.h"

namespace kxr::gui {

CSettingPage::CSettingPage(QWidget* parent) : CTemplatePage(QStringLiteral("setting_130"), parent) {}

}  // namespace kxr::gui
