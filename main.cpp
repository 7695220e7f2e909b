#include "ui/termination_signals.h"
#include "ui/tform1.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    TForm1 Form1;
    CloseOnTerminationSignals closeOnSignals(&Form1);
    Form1.show();
    return application.exec();
}
