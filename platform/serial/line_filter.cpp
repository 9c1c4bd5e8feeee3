#include "platform/serial/line_filter.h"

void LineFilterOpen(LineKind) {}

void LineFilterInput(std::string_view raw, std::string& toDoor, std::string&) { toDoor.append(raw); }

void LineFilterOutput(std::string_view text, std::string& toLine) { toLine.append(text); }
