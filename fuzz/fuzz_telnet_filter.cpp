// The line's input filter with telnet on, over arbitrary bytes from a caller.
// The first byte picks the character set and how the rest is cut into reads;
// the rest is what the caller sends. Whatever comes, the answers the line
// queues for the caller never outgrow what the caller sent, each is a whole
// negotiation (IAC, WILL/WONT/DO/DONT, option), an option the door does not
// take part in is refused at most once on each side, and the door never
// receives more bytes than came in.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <portico/platform/serial/line_filter.h>

using namespace portico;

namespace {

constexpr uint8_t kIac = 255, kWill = 251, kWont = 252, kDo = 253, kDont = 254;

[[noreturn]] void Fail(const char* what, const std::string& bytes) {
  std::fprintf(stderr, "fuzz_telnet_filter: %s\n", what);
  for (unsigned char c : bytes) std::fprintf(stderr, "%02X ", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

// BINARY, ECHO and SUPPRESS-GO-AHEAD: the options the door takes part in,
// whose state may change back and forth as the client asks.
bool DoorTakesPart(uint8_t option) { return option == 0 || option == 1 || option == 3; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  LineFilterMode mode;
  mode.Telnet = true;
  mode.Utf8 = (control & 1) != 0;
  const size_t cut = (control >> 1) + 1;  // read size, 1 to 128 bytes

  std::string offers;
  LineFilterOpen(mode, offers);
  std::string toDoor, answers;
  size_t refusedUs[256] = {}, refusedHim[256] = {};
  for (size_t at = 0; at < input.size(); at += cut) {
    const std::string_view read = input.substr(at, cut);
    const size_t before = answers.size();
    LineFilterInput(read, toDoor, answers);
    if (answers.size() > at + read.size()) Fail("more answers than the caller sent", answers);
    if ((answers.size() - before) % 3 != 0) Fail("an answer that is not a whole negotiation", answers);
  }
  if (toDoor.size() > input.size()) Fail("the door received more than came in", toDoor);
  for (size_t i = 0; i < answers.size(); i += 3) {
    const auto verb = static_cast<uint8_t>(answers[i + 1]);
    const auto option = static_cast<uint8_t>(answers[i + 2]);
    if (static_cast<uint8_t>(answers[i]) != kIac || verb < kWill || verb > kDont)
      Fail("an answer that is not a negotiation", answers);
    if (DoorTakesPart(option)) continue;
    if (verb == kWill || verb == kDo) Fail("an option the door does not take part in was taken up", answers);
    if (verb == kWont && ++refusedUs[option] > 1) Fail("a refusal said twice", answers);
    if (verb == kDont && ++refusedHim[option] > 1) Fail("a refusal said twice", answers);
  }
  return 0;
}
