// Starts the library in a fuzz target as a host does: an offscreen QGuiApplication (for
// icons and images) and InitLibrary, once per process.
#pragma once

#include <exp_library.h>

#include <QGuiApplication>

namespace KivFuzz {

inline void startLibrary()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* const application = new QGuiApplication(argc, argv); // lives to process exit
    (void)application;
    Kiv::Expression::InitLibrary();
}

} // namespace KivFuzz
