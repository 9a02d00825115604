#include "bms_tool_app.h"

#include <QCommandLineParser>
#include <QIcon>
#include <cstdio>
#include <cstdlib>

#include "bms_tool_dlg.h"
#include "demo_board.h"
#include "link/frame_trace.h"
#include "link/worker_slot.h"
#include "platform/version.h"
#include "skin.h"

namespace kxr::gui {

CBmsToolApp::CBmsToolApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("kxrtools"));
    setApplicationVersion(QStringLiteral("%1 (%2)").arg(QString::fromLatin1(kVersion),
                                                        QString::fromLatin1(kSourceDescription)));
    setWindowIcon(QIcon(QStringLiteral(":/icons/kxrtools.png")));
}

bool CBmsToolApp::ParseArguments(Options* options, int* exitCode) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("KXRTools: service tool for battery protection boards."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption demo(
        QStringLiteral("demo"),
        QStringLiteral("Run against a virtual board started inside the program, with the scan "
                       "already started. Comfig.ini is not written."));
    parser.addOption(demo);
    if (!parser.parse(arguments())) {
        std::fprintf(stderr, "kxrtools: %s\n%s", qPrintable(parser.errorText()),
                     qPrintable(parser.helpText()));
        *exitCode = 2;
        return false;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        *exitCode = 0;
        return false;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("kxrtools %s\n", qPrintable(applicationVersion()));
        *exitCode = 0;
        return false;
    }
    options->demo = parser.isSet(demo);
    return true;
}

int CBmsToolApp::InitInstance(const Options& options) {
    // KXR_TRACE=FILE: every frame on the line goes to FILE. A file that cannot be written
    // costs the trace, never the window.
    if (const char* file = std::getenv(kTraceEnvironment); file && *file) {
        std::string why;
        if (!StartFrameTrace(file, options.demo ? "kxrtools --demo" : "kxrtools", &why))
            std::fprintf(stderr, "kxrtools: cannot write the trace to '%s': %s\n", file,
                         why.c_str());
    }
    SkinStart();
    SkinLoad(QString::fromLatin1(kSkinFileName));
    DemoBoard demo;
    int rc = 0;
    {
        CBmsToolDlg dlg;
        if (options.demo) {
            QString why;
            if (!demo.Start(&why)) {
                std::fprintf(stderr, "kxrtools: the virtual board did not start: %s\n",
                             qPrintable(why));
                return 1;
            }
            std::printf("kxrtools: virtual board on COM%d (%s)\n", DemoBoard::kPortNumber,
                        qPrintable(demo.DevicePath()));
            std::fflush(stdout);
            dlg.SetPersistSettings(false);
            dlg.ShowPortStatus();
            dlg.OnStart();
        }
        if (onMainWindow) onMainWindow(dlg);
        dlg.exec();
        // The window's destructor waits for a pass still under way; then the board may go.
    }
    JoinLatestWorker();
    demo.Stop();
    return rc;
}

int CBmsToolApp::ExitInstance() {
    StopFrameTrace();
    SkinStop();
    return 0;
}

}  // namespace kxr::gui
