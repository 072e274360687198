// Directories of the installed software.
//
// Both directories are absolute paths without a trailing separator and never empty.
// The software directory defaults to the directory of the running program (the
// current directory before a QCoreApplication exists); the configuration directory
// defaults to $XDG_CONFIG_HOME/kiv (or ~/.config/kiv). Tests set either through the
// setters. The directory kind selects among host-defined variants; only kind 0 exists.
#pragma once

#include <QString>

namespace Kiv {

class KivInit {
public:
    static QString getSoftwareDirectory(int kind = 0);
    static QString getConfigDirectory(int kind = 0);
    static void setSoftwareDirectory(QString const& directory);
    static void setConfigDirectory(QString const& directory);
};

} // namespace Kiv

using Kiv::KivInit;
