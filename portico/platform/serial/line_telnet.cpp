#include <portico/platform/serial/line_telnet.h>

#include <cstdint>

namespace portico {

namespace {
// Telnet commands (RFC 854) and the options the door takes part in.
constexpr uint8_t kSe = 240, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254, kIac = 255;
constexpr uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3;
constexpr uint8_t kCr = 13, kLf = 10, kNul = 0;

// What the door agrees to: options it performs itself (WILL, answering DO) and
// options it lets the client perform (DO, answering WILL).
struct OptionRow {
  uint8_t Option;
  bool Ours;     // the door offers it at the start and accepts DO
  bool Theirs;   // the door accepts the client's WILL
};
constexpr OptionRow kOptions[] = {
    {kBinary, true, true},
    {kEcho, true, false},
    {kSuppressGoAhead, true, true},
};

const OptionRow* RowFor(uint8_t option) {
  for (const auto& row : kOptions)
    if (row.Option == option) return &row;
  return nullptr;
}

enum class ReadState { Data, AfterCr, Iac, Verb, Sub, SubIac };

// One side of an option (RFC 1143, without the queue bit): enabled, or asked
// for and not yet answered; and whether the door has refused it once already.
struct OptionSide {
  bool On = false;
  bool Asked = false;
  bool Refused = false;
};

struct TelnetRecord {
  ReadState State = ReadState::Data;
  uint8_t Verb = 0;  // WILL, WONT, DO or DONT awaiting its option byte
  OptionSide Us[256];
  OptionSide Him[256];
};

TelnetRecord g_telnet;

void Send(std::string& toLine, uint8_t verb, uint8_t option) {
  toLine.push_back(static_cast<char>(kIac));
  toLine.push_back(static_cast<char>(verb));
  toLine.push_back(static_cast<char>(option));
}

// A request from the client about one side of an option: to enable it
// (DO, WILL) or to disable it (DONT, WONT). An answer goes out only when the
// state changes, so two sides that agree never loop. An option the door does
// not take part in is refused once: the refusal says the mode it stays in,
// and asking again for it is a request for what was already answered, which
// gets no second answer (a client repeating it could otherwise make the door
// write as much as it reads).
void OnRequest(OptionSide& side, bool enable, bool acceptable, uint8_t agree, uint8_t refuse, uint8_t option,
               std::string& toLine) {
  const bool asked = side.Asked;  // the request answers the door's own offer
  side.Asked = false;
  if (enable) {
    if (side.On) return;
    if (!acceptable) {
      if (side.Refused) return;
      side.Refused = true;
      Send(toLine, refuse, option);
      return;
    }
    side.On = true;
    if (!asked) Send(toLine, agree, option);
    return;
  }
  if (!side.On) return;  // confirms what already holds, or refuses an offer
  side.On = false;
  if (!asked) Send(toLine, refuse, option);
}

void OnNegotiation(uint8_t verb, uint8_t option, std::string& toLine) {
  const OptionRow* row = RowFor(option);
  switch (verb) {
    case kDo:
    case kDont:  // about what the door performs
      OnRequest(g_telnet.Us[option], verb == kDo, row != nullptr && row->Ours, kWill, kWont, option, toLine);
      break;
    default:  // WILL, WONT: about what the client performs
      OnRequest(g_telnet.Him[option], verb == kWill, row != nullptr && row->Theirs, kDo, kDont, option, toLine);
      break;
  }
}
}  // namespace

void TelnetOpen(std::string& toLine) {
  g_telnet = TelnetRecord{};
  for (const auto& row : kOptions) {
    if (!row.Ours) continue;
    g_telnet.Us[row.Option].Asked = true;
    Send(toLine, kWill, row.Option);
  }
}

void TelnetInput(std::string_view raw, std::string& toDoor, std::string& toLine) {
  TelnetRecord& t = g_telnet;
  for (const char c : raw) {
    const auto b = static_cast<uint8_t>(c);
    switch (t.State) {
      case ReadState::AfterCr:
        // The CR went to the door already; the NUL or LF that makes it a
        // telnet end of line does not.
        t.State = ReadState::Data;
        if (b == kNul || b == kLf) break;
        [[fallthrough]];
      case ReadState::Data:
        if (b == kIac) {
          t.State = ReadState::Iac;
        } else {
          toDoor.push_back(c);
          if (b == kCr) t.State = ReadState::AfterCr;
        }
        break;
      case ReadState::Iac:
        t.State = ReadState::Data;
        if (b == kIac) {
          toDoor.push_back(c);  // an escaped 255 data byte
        } else if (b >= kWill) {
          t.Verb = b;
          t.State = ReadState::Verb;
        } else if (b == kSb) {
          t.State = ReadState::Sub;
        }
        // Any other command (NOP, GA, AYT, BRK, ...) means nothing to a door.
        break;
      case ReadState::Verb:
        t.State = ReadState::Data;
        OnNegotiation(t.Verb, b, toLine);
        break;
      case ReadState::Sub:
        // A subnegotiation's parameters (terminal type, window size, ...) are
        // skipped whatever their length; only IAC SE ends it.
        if (b == kIac) t.State = ReadState::SubIac;
        break;
      case ReadState::SubIac:
        t.State = b == kSe ? ReadState::Data : ReadState::Sub;
        break;
    }
  }
}

void TelnetOutput(std::string_view text, std::string& toLine) {
  for (const char c : text) {
    toLine.push_back(c);
    if (static_cast<uint8_t>(c) == kIac) toLine.push_back(c);
  }
}

}  // namespace portico
