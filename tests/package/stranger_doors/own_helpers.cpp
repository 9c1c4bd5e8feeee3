// Helpers a door names as it likes, in the global namespace: the kit has
// routines of these names too, and neither may replace the other.
#include <string>
#include <string_view>

// Not what the kit's UpperCase does: were the kit to call this one, it would
// no longer recognise the drop-file kind in door.cfg.
std::string UpperCase(std::string_view text) { return "own:" + std::string(text); }

std::string TrimLeft(std::string_view text) { return "own:" + std::string(text); }
