/*
 * Sets up the application object and splits the run into two modes. A run either shows the main
 * window (InitInstance) or draws the trend chart of data logs into a picture without a window
 * (Plot). WantsPlot runs on the raw argv before the object exists; the constructor sets the name,
 * version and icon; ParseArguments fills Options. ExitInstance stops the frame trace and the skin
 * layer that InitInstance starts.
 */
#include "bms_tool_app.h"

#include <QCommandLineParser>
#include <QIcon>
#include <QLabel>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bms_tool_dlg.h"
#include "demo_board.h"
#include "link/frame_trace.h"
#include "link/worker_slot.h"
#include "platform/version.h"
#include "skin.h"
#include "trend_chart.h"
#include "trend_page.h"

namespace kxr::gui {

CBmsToolApp::CBmsToolApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("kxrtools"));
    // The version reads as "kVersion (kSourceDescription)", and --version prints it after
    // "kxrtools ".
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
    const QCommandLineOption plot(
        QStringLiteral("plot"),
        QStringLiteral("Draw the history chart of the data logs given (each with its "
                       "roll-over files) into the PNG file of --out, without a window."));
    const QCommandLineOption out(QStringLiteral("out"),
                                 QStringLiteral("The picture --plot writes."),
                                 QStringLiteral("FILE.png"));
    const QCommandLineOption size(QStringLiteral("size"),
                                  QStringLiteral("The picture's size (default 1280x720)."),
                                  QStringLiteral("WxH"));
    parser.addOptions({plot, out, size});
    parser.addPositionalArgument(QStringLiteral("LOG"),
                                 QStringLiteral("Data logs to plot (with --plot)."),
                                 QStringLiteral("[LOG...]"));
    // parse() reports an error instead of ending the program, so the reason and the help go to
    // stderr here with exit code 2.
    if (!parser.parse(arguments())) {
        std::fprintf(stderr, "kxrtools: %s\n%s", qPrintable(parser.errorText()),
                     qPrintable(parser.helpText()));
        *exitCode = 2;
        return false;
    }
    // parse() only records --help and --version, so both are answered by hand and end the run with
    // code 0.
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
    // Prints the reason, sets code 2 and yields false, so each check below can return its result
    // directly.
    auto usage = [&](const QString& why) {
        std::fprintf(stderr, "kxrtools: %s\n", qPrintable(why));
        *exitCode = 2;
        return false;
    };
    // Without --plot, log names and --out or --size are refused; for example "kxrtools --out
    // a.png" ends with code 2.
    if (!parser.isSet(plot)) {
        if (!parser.positionalArguments().isEmpty())
            return usage(QStringLiteral("unexpected argument '%1'")
                             .arg(parser.positionalArguments().constFirst()));
        if (parser.isSet(out) || parser.isSet(size))
            return usage(QStringLiteral("--out and --size go with --plot"));
        return true;
    }
    // --plot and --demo together are refused before the logs or --out are looked at.
    if (options->demo) return usage(QStringLiteral("--plot and --demo do not go together"));
    options->plotLogs = parser.positionalArguments();
    if (options->plotLogs.isEmpty()) return usage(QStringLiteral("--plot needs a data log"));
    options->plotOut = parser.value(out);
    if (options->plotOut.isEmpty()) return usage(QStringLiteral("--plot needs --out FILE.png"));
    if (parser.isSet(size)) {
        // For example, "1920x1080" splits into two parts and gives 1920 and 1080, which are
        // accepted. "1920" gives one part, so okW stays false and it is refused. "300x200" is
        // refused because its width is under 320.
        const QStringList wh = parser.value(size).split(QLatin1Char('x'));
        bool okW = false;
        bool okH = false;
        const int w = wh.size() == 2 ? wh[0].toInt(&okW) : 0;
        const int h = wh.size() == 2 ? wh[1].toInt(&okH) : 0;
        if (!okW || !okH || w < 320 || h < 200 || w > 8192 || h > 8192)
            return usage(QStringLiteral("bad --size '%1' (WxH, from 320x200 to 8192x8192)")
                             .arg(parser.value(size)));
        // Without --size, plotSize keeps its default of 1280x720.
        options->plotSize = QSize(w, h);
    }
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
    // The skin is started and loaded before the window is built, because the window's constructor
    // skins itself.
    SkinStart();
    SkinLoad(QString::fromLatin1(kSkinFileName));
    // Declared before the window's scope, so the virtual board outlives the window and its worker.
    DemoBoard demo;
    int rc = 0;
    {
        CBmsToolDlg dlg;
        if (options.demo) {
            QString why;
            // If the virtual board fails, the run ends with code 1 before any window is shown.
            if (!demo.Start(&why)) {
                std::fprintf(stderr, "kxrtools: the virtual board did not start: %s\n",
                             qPrintable(why));
                return 1;
            }
            std::printf("kxrtools: virtual board on COM%d (%s)\n", DemoBoard::kPortNumber,
                        qPrintable(demo.DevicePath()));
            std::fflush(stdout);
            // A demo run keeps Comfig.ini untouched, shows the virtual port, and starts scanning
            // as if START had been pressed.
            dlg.SetPersistSettings(false);
            dlg.ShowPortStatus();
            dlg.OnStart();
        }
        // The hook sees the built window, already scanning in demo mode, before exec() shows it.
        if (onMainWindow) onMainWindow(dlg);
        dlg.exec();
        // The window's destructor waits for a pass still under way; then the board may go.
    }
    // Any worker that is still running is joined before the virtual board stops.
    JoinLatestWorker();
    demo.Stop();
    return rc;
}

// Only the exact tokens "--plot" and "-plot" count; a form such as "--plot=x" does not match.
bool CBmsToolApp::WantsPlot(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--plot") == 0 || std::strcmp(argv[i], "-plot") == 0) return true;
    return false;
}

int CBmsToolApp::Plot(const Options& options) {
    constexpr int kExitFileError = 4;
    CTrendPage page;
    // The page is shown so that it gets laid out at plotSize, but it never appears on screen.
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.SetPictureOnly(true);
    page.resize(options.plotSize);
    page.show();
    QString error;
    // An unreadable log ends the run with code 4 before anything is drawn.
    if (!page.OpenLogs(options.plotLogs, &error)) {
        std::fprintf(stderr, "kxrtools: %s\n", qPrintable(error));
        return kExitFileError;
    }
    // The charts lay themselves out on later turns of the event loop.
    for (int i = 0; i < 3; ++i) processEvents();
    // Once the layout has settled, the whole range is shown, and one more event turn draws it
    // before the picture is saved.
    page.Chart()->ShowAll();
    processEvents();
    if (!page.SavePicture(options.plotOut, &error)) {
        std::fprintf(stderr, "kxrtools: %s\n", qPrintable(error));
        return kExitFileError;
    }
    // On success, the page's source line is printed to stdout.
    std::printf("kxrtools: %s\n", qPrintable(page.SourceLine()->text()));
    return 0;
}

int CBmsToolApp::ExitInstance() {
    StopFrameTrace();
    SkinStop();
    return 0;
}

}  // namespace kxr::gui
