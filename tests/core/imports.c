/* A small program whose imports come from two libraries, for checking the
   viewer against pefile on a file built by a real compiler. */
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
  DWORD ticks = GetTickCount();
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  Sleep(0);
  return (int)(ticks & 1) + (out == NULL) + atoi(argv[argc - 1]);
}
