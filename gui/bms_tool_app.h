#pragma once
#include <QApplication>
#include <QSize>
#include <QStringList>
#include <functional>

namespace kxr::gui {

class CBmsToolDlg;

// The application object: the skin layer on, the main window run modally, the skin off.
class CBmsToolApp : public QApplication {
    Q_OBJECT
  public:
    struct Options {
        bool demo = false;  // run against the virtual board inside the program
        // --plot LOG... --out FILE.png [--size WxH]: the history chart of the logs as a
        // picture, without a window.
        QStringList plotLogs;
        QString plotOut;
        QSize plotSize{1280, 720};
    };

    // Whether the command line asks for --plot (before the application object exists, to
    // choose the offscreen platform).
    static bool WantsPlot(int argc, char** argv);

    CBmsToolApp(int& argc, char** argv);

    // Parses the command line; false (after printing why, or the help) when the program
    // should end at once with `*exitCode`.
    bool ParseArguments(Options* options, int* exitCode);

    // Runs the main window until it is closed; returns the exit code.
    int InitInstance(const Options& options);
    int ExitInstance();
    // --plot: 0, or 4 when a log cannot be read or the picture cannot be written.
    int Plot(const Options& options);

    // Called with the main window once it is built and (in demo mode) scanning, before it is
    // shown; for the screenshot and measurement tools.
    std::function<void(CBmsToolDlg&)> onMainWindow;
};

}  // namespace kxr::gui
