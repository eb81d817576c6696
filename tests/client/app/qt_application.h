#pragma once

#include "client/app/qt/kivo_application.h"

#include <QApplication>
#include <clocale>

namespace kivo::test {

// The one QApplication of the test program, on the offscreen platform. It is never destroyed: at exit
// Qt's own globals (input devices made by key events) are gone before a static application would be.
inline QApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "kivo_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static auto* app = new KivoApplication(argc, argv);
    static const bool numeric = std::setlocale(LC_NUMERIC, "C") != nullptr;
    (void)numeric;
    return *app;
}

} // namespace kivo::test
