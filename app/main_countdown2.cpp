// countdown2: the door as its OS/2 build behaves (handle passed with /H, the
// status line kept by a second thread).
#include "app/quellmark.h"

int main(int argc, char** argv) { QuellmarkEntry(portico::Flavour::Os2, argc, argv); }
