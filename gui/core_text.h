#pragma once
#include <QString>
#include <string>

namespace kxr::gui {

// Texts from the core are UTF-8; these make them Qt strings.
inline QString Text(const std::string& s) {
    return QString::fromStdString(s);
}
inline QString Text(const char* s) {
    return QString::fromUtf8(s);
}

}  // namespace kxr::gui
