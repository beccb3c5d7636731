#include "Arguments.h"

namespace tarvil::ui {

Arguments ParseArguments(const QStringList& arguments) {
  Arguments result;
  bool options = true;
  for (const QString& argument : arguments) {
    if (options && argument == QLatin1String("--")) {
      options = false;
    } else if (options &&
               (argument == QLatin1String("--help") || argument == QLatin1String("-h"))) {
      result.help = true;
    } else if (options && argument.size() > 1 && argument.startsWith(QLatin1Char('-'))) {
      result.error = QStringLiteral("unknown option %1").arg(argument);
      return result;
    } else if (result.file) {
      result.error = QStringLiteral("one file at a time");
      return result;
    } else {
      result.file = argument;
    }
  }
  return result;
}

QString UsageLine() {
  return QStringLiteral("usage: tarvil [FILE]");
}

}  // namespace tarvil::ui
