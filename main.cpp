#include "cli/command_line.h"
#include "ui/qt_translations.h"
#include "ui/termination_signals.h"
#include "ui/tform1.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // A batch run needs no window and no display: it never makes the
    // window's application object.
    const StartRequest start = ChooseStart(argc, argv);
    if (!start.window)
        return RunCommandLine(argc, argv);
    if (!WindowMayStart())
        return RefuseWindowWithoutDisplay();

    QApplication application(argc, argv);
    // The file dialogs and the message box's buttons speak Russian, as the
    // window does.
    InstallQtTranslations(application);
    // Lets a desktop match the window to its entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.platefield.Platefield"));
    TForm1 Form1;
    CloseOnTerminationSignals closeOnSignals(&Form1);
    Form1.show();
    if (start.dataFile)
        Form1.LoadInputFile(*start.dataFile);
    return application.exec();
}
