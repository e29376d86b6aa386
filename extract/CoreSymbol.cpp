/*
 * Finds the core's own definition of a function this program redefines, and ends the program when
 * there is none.
 */
#include "extract/CoreSymbol.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

void* CoreSymbol(const char* name, const char* what) {
  // RTLD_NEXT searches only the objects after this one, so the program's own definition is
  // skipped.
  void* symbol = dlsym(RTLD_NEXT, name);
  if (!symbol) {
    std::fprintf(stderr, "folioport: the PDF core's %s is missing\n", what);
    std::abort();
  }
  return symbol;
}
