#pragma once
#include <QString>
class QWidget;

namespace kxr::gui {

// The skin layer: a look that can be laid over every window without changing what it does.
// The skin file is a Qt style sheet; without it (or with an unreadable one) nothing changes.
// Results are reported for tests only; the program never depends on them.
constexpr const char* kSkinFileName = "corona.smf";

// At program start and end.
bool SkinStart();
void SkinStop();
// Reads the skin file (looked for in the current directory) and applies it to the program.
bool SkinLoad(const QString& fileName);
// Every window hands itself over in its creation: its kind ("Dialog") and its frame style,
// which a style sheet can select as [kxrSkinKind="Dialog"] and [kxrSkinFrame="3"].
bool SkinAttach(QWidget* window, const char* kind);
bool SkinSetFrame(QWidget* window, int frame);

// The creation step every window of the program takes: attach as "Dialog" with frame 3.
void SkinWindow(QWidget* window);

// The style sheet in force ("" when no skin is loaded).
QString SkinStyleSheet();

}  // namespace kxr::gui
