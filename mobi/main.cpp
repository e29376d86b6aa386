// folioport-mobic: compiles one HTML file into a MOBI book beside it.
#include "mobi/MobiCompiler.h"

int main(int argc, char** argv) { return MobiCompilerMain(argc, argv); }
