#ifndef APPLICATIONTESTMAIN_H
#define APPLICATIONTESTMAIN_H

#include "app/startup.h"

#include <QApplication>
#include <QtTest>

#include <memory>

// The main function of a test that runs in the application object as the
// launcher creates it (fonts included), instead of the plain one of QTEST_MAIN.
#define CORVANE_APPLICATION_TEST_MAIN(TestObject)                                                                      \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        const std::unique_ptr<QApplication> application = createApplication(argc, argv);                            \
        application->setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }

#endif // APPLICATIONTESTMAIN_H
