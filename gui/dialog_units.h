#pragma once
#include <QFont>
#include <QRect>
#include <QString>

namespace kxr::gui {

// Dialog units to pixels as the dialog manager converts them: a horizontal unit is a quarter
// of the font's average character width, a vertical unit an eighth of its character height.
struct DluMetrics {
    int cx = 0;  // average width of "A".."Z" "a".."z", rounded
    int cy = 0;  // character height (ascent + descent)
};

// The template font at its size in points. When the face is not installed (the usual case
// for the Chinese dialog font), an installed CJK face of the same size stands in.
QFont TemplateFont(const QString& face, int points);
DluMetrics MetricsForFont(const QFont& font);

// x * cx / 4 and y * cy / 8, rounded half away from zero like MulDiv.
int DluToPixelsX(int x, const DluMetrics& m);
int DluToPixelsY(int y, const DluMetrics& m);
QRect DluToPixels(int x, int y, int w, int h, const DluMetrics& m);

}  // namespace kxr::gui
