#include <QCoreApplication>

#include <gtest/gtest.h>

// The command line's parser needs the application object, as in the program.
int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
