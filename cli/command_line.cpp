/*
 * Tells a start with the window from a command-line run, and carries out the latter. ChooseStart
 * looks only at the raw arguments; RunCommandLine sets up the application object and the process,
 * has the options parsed, and then prints a text or hands over to RunBatch. The functions return
 * exit statuses and leave ending the process to their caller.
 */
#include "cli/command_line.h"

#include "cli/batch_options.h"
#include "cli/batch_run.h"
#include "cli/run_summary.h"
#include "cli/standard_output.h"

#include "core/error.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

constexpr int kFailed = 1;
// Kept apart from kFailed so that a script can tell a refused start from a run that failed.
constexpr int kWrongUsage = 2;

// A lone "-" counts as an option too, so it doesn't open the window. An empty argument doesn't
// count as one.
bool IsOption(const char* argument) {
    return argument[0] == '-';
}

// Help and version go to standard output; a failure to write them is a
// failure like any other.
int Print(const QString& text) {
    try {
        StandardOutput out;
        out.Write(text.toStdString());
        // Flushed inside the try, so that an AppError raised here gives kFailed instead of
        // success.
        out.Flush();
        return 0;
    } catch (const AppError& error) {
        WriteAsFarAsItGoes(STDERR_FILENO, DisplayedMessage(error.what()) + "\n");
        return kFailed;
    }
}

} // namespace

// "plate.dn" alone opens the window with that file; "--report plate.dn" or two file names match no
// branch and return the request as it was constructed.
StartRequest ChooseStart(int argc, const char* const argv[]) {
    StartRequest start;
    if (argc <= 1) {
        start.window = true;
    } else if (argc == 2 && !IsOption(argv[1])) {
        start.window = true;
        start.dataFile = QFile::decodeName(argv[1]);
    } else if (argc == 3 && std::strcmp(argv[1], "--") == 0) {
        // A data file whose name begins with "-".
        start.window = true;
        start.dataFile = QFile::decodeName(argv[2]);
    }
    return start;
}

// An empty DISPLAY or WAYLAND_DISPLAY counts as not set. QT_QPA_PLATFORM is enough by itself,
// because it can choose a Qt platform that needs no display, such as offscreen.
bool WindowMayStart() {
    const auto named = [](const char* variable) {
        const char* value = std::getenv(variable);
        return value != nullptr && value[0] != '\0';
    };
    return named("DISPLAY") || named("WAYLAND_DISPLAY") ||
           std::getenv("QT_QPA_PLATFORM") != nullptr;
}

int RefuseWindowWithoutDisplay() {
    WriteAsFarAsItGoes(
        STDERR_FILENO,
        "platefield: the window needs a display (neither DISPLAY nor "
        "WAYLAND_DISPLAY is set); for runs without a window see platefield --help\n");
    return kWrongUsage;
}

int RunCommandLine(int argc, char* argv[]) {
    // Comes before the locale call below because on Unix its constructor adopts the user's locale,
    // which would undo LC_NUMERIC. The parser and the help text need this object as well.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("platefield"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PLATEFIELD_VERSION));
    // Numbers are read and written with "." whatever the user's locale, as
    // in the window.
    std::setlocale(LC_NUMERIC, "C");
    // A reader that goes away (a closed pipe) is a write error to report.
    std::signal(SIGPIPE, SIG_IGN);

    const BatchOptions options = ParseBatchOptions(QCoreApplication::arguments());
    switch (options.action) {
    case BatchOptions::Action::Help:
        // Only --help adds the data file part; after wrong usage the option list alone follows the
        // message.
        return Print(BatchHelpText() + DataFileHelpText());
    case BatchOptions::Action::SummaryHeader:
        return Print(QString::fromStdString(SummaryHeader()));
    case BatchOptions::Action::Version:
        return Print(QCoreApplication::applicationName() + u' ' +
                     QCoreApplication::applicationVersion() + u'\n');
    case BatchOptions::Action::WrongUsage:
        // Goes to standard error, so redirected output doesn't receive the usage text. The status
        // is 2 however much of it could be written.
        WriteAsFarAsItGoes(STDERR_FILENO, (options.error + u'\n' + BatchHelpText()).toStdString());
        return kWrongUsage;
    // The one action that leaves the switch; its exit status is RunBatch's.
    case BatchOptions::Action::Run:
        break;
    }
    return RunBatch(options);
}
