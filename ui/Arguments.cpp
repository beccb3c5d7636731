#include "Arguments.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace tarvil::ui {

Arguments ParseArguments(const QStringList& arguments) {
  QCommandLineParser parser;
  // "-verbose" is one unknown option, not seven letters.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  parser.addOption(help);
  const QCommandLineOption version(QStringLiteral("version"));
  parser.addOption(version);
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("the file to open"),
                               QStringLiteral("[FILE]"));

  Arguments result;
  // The parser takes the first argument for the program's name.
  const bool parsed = parser.parse(QStringList{QStringLiteral("tarvil")} + arguments);
  const QStringList files = parser.positionalArguments();
  if (!parsed) {
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty()) {
      result.error = parser.errorText();
      return result;
    }
    // The option as it was written: "-x", "--verbose" or "-verbose".
    QString written = QStringLiteral("--") + unknown.first();
    if (!arguments.contains(written)) written.remove(0, 1);
    result.error = QStringLiteral("unknown option %1").arg(written);
    // What was read up to it: a file named before it.
    if (!files.isEmpty() && arguments.indexOf(files.first()) < arguments.indexOf(written)) {
      result.file = files.first();
    }
    return result;
  }
  if (!files.isEmpty()) result.file = files.first();
  if (files.size() > 1) {
    result.error = QStringLiteral("one file at a time");
    return result;
  }
  result.help = parser.isSet(help);
  result.version = parser.isSet(version);
  return result;
}

QString VersionLine() {
  return QStringLiteral("tarvil " TARVIL_VERSION);
}

QString UsageLine() {
  return QStringLiteral("usage: tarvil [FILE]");
}

}  // namespace tarvil::ui
