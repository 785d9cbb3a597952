// main() of the device tests: one application object for the whole run, as in the program.
// Destroying one ends Qt's process-wide services (the global thread pool among them) for good, so
// no test makes its own.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
