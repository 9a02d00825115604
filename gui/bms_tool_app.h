#pragma once
#include <QApplication>
#include <functional>

namespace kxr::gui {

class CBmsToolDlg;

// The application object: the skin layer on, the main window run modally, the skin off.
class CBmsToolApp : public QApplication {
    Q_OBJECT
  public:
    struct Options {
        bool demo = false;  // run against the virtual board inside the program
    };

    CBmsToolApp(int& argc, char** argv);

    // Parses the command line; false (after printing why, or the help) when the program
    // should end at once with `*exitCode`.
    bool ParseArguments(Options* options, int* exitCode);

    // Runs the main window until it is closed; returns the exit code.
    int InitInstance(const Options& options);
    int ExitInstance();

    // Called with the main window once it is built and (in demo mode) scanning, before it is
    // shown; for the screenshot and measurement tools.
    std::function<void(CBmsToolDlg&)> onMainWindow;
};

}  // namespace kxr::gui
