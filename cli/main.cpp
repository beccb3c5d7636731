#include "run.h"
#include "text/gettext_catalogue.h"

int main(int argc, char** argv) {
  tarvil::SetUpLanguage();
  return tarvil::cli::Main(argc, argv);
}
