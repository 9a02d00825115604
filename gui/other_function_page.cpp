#include "other_function_page.h"

namespace kxr::gui {

COtherFunctionPage::COtherFunctionPage(QWidget* parent) : CTemplatePage(QStringLiteral("other_function_133"), parent) {}

}  // namespace kxr::gui
