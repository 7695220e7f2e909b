#include "ui_test_support.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    int failures = 0;
    for (const TestRunner& run : RegisteredUiTests())
        failures += run(argc, argv);
    return failures == 0 ? 0 : 1;
}
