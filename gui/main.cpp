// kxrtools: the window of the KXRTools service tool.
#include "bms_tool_app.h"

int main(int argc, char** argv) {
    kxr::gui::CBmsToolApp app(argc, argv);
    kxr::gui::CBmsToolApp::Options options;
    int exitCode = 0;
    if (!app.ParseArguments(&options, &exitCode)) return exitCode;
    exitCode = app.InitInstance(options);
    app.ExitInstance();
    return exitCode;
}
