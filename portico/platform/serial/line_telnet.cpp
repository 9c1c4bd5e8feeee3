#include <portico/platform/serial/line_telnet.h>

#include <cstdint>

namespace portico {

namespace {
// Telnet commands (RFC 854) and the options the door takes part in.
constexpr uint8_t kSe = 240, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254, kIac = 255;
constexpr uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3, kWindowSize = 31;
constexpr uint8_t kCr = 13, kLf = 10, kNul = 0;

// What the door agrees to: options it performs itself (WILL, answering DO) and
// options it lets the client perform (DO, answering WILL).
struct OptionRow {
  uint8_t Option;
  bool Ours;     // the door offers it at the start and accepts DO
  bool Theirs;   // the door accepts the client's WILL
  bool Ask;      // the door asks the client for it at the start (DO)
};
constexpr OptionRow kOptions[] = {
    {kBinary, true, true, false},
    {kEcho, true, false, false},
    {kSuppressGoAhead, true, true, false},
    // The client's window size (RFC 1073): its columns and rows now, and
    // again whenever they change.
    {kWindowSize, false, true, true},
};

// The longest subnegotiation the door reads: the window size's four bytes
// (after IAC IAC is taken as one 255). A longer one is skipped to its end.
constexpr size_t kSubLimit = 4;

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
  // The subnegotiation being read: its option, its first bytes, how many
  // came in all (counting on past the limit, which makes it too long).
  bool SubHasOption = false;
  uint8_t SubOption = 0;
  uint8_t Sub[kSubLimit] = {};
  size_t SubLength = 0;
  TelnetWindow Window;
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

// One byte of a subnegotiation's parameters: the first names the option.
void OnSubByte(TelnetRecord& t, uint8_t b) {
  if (!t.SubHasOption) {
    t.SubHasOption = true;
    t.SubOption = b;
    return;
  }
  if (t.SubLength < kSubLimit) t.Sub[t.SubLength] = b;
  if (t.SubLength <= kSubLimit) ++t.SubLength;  // kSubLimit + 1: too long, whatever follows
}

// IAC SE: the subnegotiation is whole. A window size of exactly four bytes
// from a client that agreed to send it is kept; a width or height of 0 means
// the client does not know it.
void OnSubEnd(TelnetRecord& t) {
  if (t.SubHasOption && t.SubOption == kWindowSize && t.SubLength == kSubLimit && t.Him[kWindowSize].On) {
    const auto columns = static_cast<uint16_t>(t.Sub[0] << 8 | t.Sub[1]);
    const auto rows = static_cast<uint16_t>(t.Sub[2] << 8 | t.Sub[3]);
    if (columns != t.Window.Columns || rows != t.Window.Rows) {
      t.Window.Columns = columns;
      t.Window.Rows = rows;
      ++t.Window.Changes;
    }
  }
  t.SubHasOption = false;
  t.SubLength = 0;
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
  for (const auto& row : kOptions) {
    if (!row.Ask) continue;
    g_telnet.Him[row.Option].Asked = true;
    Send(toLine, kDo, row.Option);
  }
}

TelnetWindow TelnetClientWindow() { return g_telnet.Window; }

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
          t.SubHasOption = false;
          t.SubLength = 0;
        }
        // Any other command (NOP, GA, AYT, BRK, ...) means nothing to a door.
        break;
      case ReadState::Verb:
        t.State = ReadState::Data;
        OnNegotiation(t.Verb, b, toLine);
        break;
      case ReadState::Sub:
        // A subnegotiation's parameters: the window size's are kept, the
        // rest (and anything longer) skipped whatever its length; only IAC
        // SE ends it.
        if (b == kIac)
          t.State = ReadState::SubIac;
        else
          OnSubByte(t, b);
        break;
      case ReadState::SubIac:
        if (b == kSe) {
          t.State = ReadState::Data;
          OnSubEnd(t);
        } else {
          t.State = ReadState::Sub;
          if (b == kIac) OnSubByte(t, b);  // a 255 among the parameters
        }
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
