/// @file
/// What the kit's shared library exports. The kit is built with every name
/// hidden; a public header opens its declarations with PORTICO_PUBLIC_BEGIN and
/// closes them with PORTICO_PUBLIC_END, so exactly what it declares is
/// exported and nothing the kit keeps to itself can meet a door's own names.
#pragma once

/// Opens a run of public declarations: exported from the shared library.
#define PORTICO_PUBLIC_BEGIN _Pragma("GCC visibility push(default)")
/// Closes a run PORTICO_PUBLIC_BEGIN opened.
#define PORTICO_PUBLIC_END _Pragma("GCC visibility pop")
