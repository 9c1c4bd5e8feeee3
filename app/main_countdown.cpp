// countdown: the door as its DOS build behaves.
#include "app/quellmark.h"

int main(int argc, char** argv) { QuellmarkEntry(portico::Flavour::Dos, argc, argv); }
