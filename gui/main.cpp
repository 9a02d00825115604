// kxrtools: the window of the KXRTools service tool.
#include "bms_tool_app.h"

int main(int argc, char** argv) {
    // A picture needs no screen: --plot works without a display.
    if (kxr::gui::CBmsToolApp::WantsPlot(argc, argv) &&
        !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    kxr::gui::CBmsToolApp app(argc, argv);
    kxr::gui::CBmsToolApp::Options options;
    int exitCode = 0;
    if (!app.ParseArguments(&options, &exitCode)) return exitCode;
    if (!options.plotLogs.isEmpty()) return app.Plot(options);
    exitCode = app.InitInstance(options);
    app.ExitInstance();
    return exitCode;
}
