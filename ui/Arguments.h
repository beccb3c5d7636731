// The command line of tarvil, after Qt has taken its own options: at most one
// file to open once the main window is up.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tarvil::ui {

struct Arguments {
  std::optional<QString> file;  // the file to open
  bool help = false;            // --help or -h: print the usage line and end
  bool version = false;         // --version: print the name and version and end
  QString error;                // why the arguments cannot be taken, or empty
};

// Reads the arguments that follow the program name. "--" ends the options, so
// that a file whose name starts with "-" can be given; a lone "-" is a name.
Arguments ParseArguments(const QStringList& arguments);

// "usage: tarvil [FILE]"
QString UsageLine();

// "tarvil 0.2.1"
QString VersionLine();

}  // namespace tarvil::ui
