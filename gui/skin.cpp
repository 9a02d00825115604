/*
 * Keeps the program's one style sheet in file-level state. SkinStart must run first or SkinLoad
 * refuses; SkinLoad applies a readable file to the whole application, and SkinStop removes it.
 * Windows are tagged with two dynamic properties that the sheet's selectors can match.
 */
#include "skin.h"

#include <QApplication>
#include <QFile>
#include <QStyle>
#include <QWidget>

namespace kxr::gui {
namespace {
constexpr int kDialogFrame = 3;
bool g_started = false;
QString g_sheet;
}  // namespace

bool SkinStart() {
    g_started = true;
    return true;
}

void SkinStop() {
    // Only a sheet this layer applied is removed, and qApp may already be gone at shutdown.
    if (g_started && !g_sheet.isEmpty() && qApp) qApp->setStyleSheet(QString());
    g_sheet.clear();
    g_started = false;
}

bool SkinLoad(const QString& fileName) {
    if (!g_started || !qApp) return false;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    g_sheet = QString::fromUtf8(f.readAll());
    qApp->setStyleSheet(g_sheet);
    return true;
}

bool SkinAttach(QWidget* window, const char* kind) {
    if (!window) return false;
    window->setProperty("kxrSkinKind", QString::fromLatin1(kind));
    // The property is set even before SkinStart; the result only reports whether the layer has
    // started.
    return g_started;
}

bool SkinSetFrame(QWidget* window, int frame) {
    if (!window) return false;
    window->setProperty("kxrSkinFrame", frame);
    // A property selector only takes effect after the window is polished again.
    if (!g_sheet.isEmpty()) window->style()->polish(window);
    return g_started;
}

void SkinWindow(QWidget* window) {
    SkinAttach(window, "Dialog");
    SkinSetFrame(window, kDialogFrame);
}

QString SkinStyleSheet() {
    return g_sheet;
}

}  // namespace kxr::gui
