#include "ui_test_support.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // The program's settings go to a folder of the test run's own, never to
    // the user's.
    QTemporaryDir settings;
    if (!settings.isValid())
        return 1;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    int failures = 0;
    for (const TestRunner& run : RegisteredUiTests())
        failures += run(argc, argv);
    return failures == 0 ? 0 : 1;
}
