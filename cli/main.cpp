#include "run.h"

int main(int argc, char** argv) {
  return tarvil::cli::Main(argc, argv);
}
