// Generator of realistic message bases for the scan benchmark: a Squish data file of a given
// size and a directory of FTS-0001 stored messages. Fixed seed: the same arguments give the
// same bytes on every machine.
//
//   generate_bases squish FILE MEBIBYTES [SEED]   a data file of about that size
//   generate_bases plain FILE MEBIBYTES [SEED]    the same bytes, but no line counts as an
//                                                 origin line ("* Origin" becomes "* 0rigin")
//   generate_bases dense FILE MEBIBYTES [SEED]    a data file as a busy area's tosser leaves
//                                                 it: one origin line per about 500 bytes
//   generate_bases denseplain FILE MEBIBYTES [SEED]  the same, no line counts as an origin line
//   generate_bases msg DIRECTORY COUNT [SEED]     1.MSG to COUNT.MSG
//   generate_bases jam BASE MEBIBYTES [SEED]      BASE.jhr, BASE.jdx and BASE.jdt, together
//                                                 about that size
//   generate_bases jamplain BASE MEBIBYTES [SEED] the same, no line counts as an origin line
//
// What the bytes look like: tossed echomail as a Russian-speaking area holds it. Frames with
// their 28-byte headers and 238-byte message headers, control information of ^A kludges, text
// in code page 866 with some code page 437 pseudographics, quotes, lines ended by carriage
// returns (now and then a soft carriage return, a tab or a stray line feed), a tear line, the
// origin line, SEEN-BY and ^APATH lines, slack and deleted frames. Origins come from about
// 20,000 systems with a Zipf-like spread; some systems use two origin texts, some origin lines
// are long, indented by one blank or use the "#" marker, and about 5% of messages quote
// another message's origin line ("XX> * Origin: ...", not counted). A JAM base holds short
// messages (texts of a few hundred bytes) as a tosser writes them: the kludges, SEEN-BY and
// PATH in the header's subfields, some headers deleted, some index records without a message,
// and a third of the headers with the SubfieldLen too large by 8 bytes a subfield, as some
// writers leave it. The dense setting is a real tosser's area: short messages (about 500 bytes
// a frame, texts of a few hundred bytes), 2,500 systems with one origin text each, no slack.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Set for the dense data file.
bool Dense = false;

int SystemCount() { return Dense ? 2500 : 20000; }
constexpr std::uint32_t FrameId = 0xAFAE4453;
constexpr std::size_t BaseHeaderSize = 256;
constexpr std::size_t FrameHeaderSize = 28;

struct Random {
  std::uint64_t State;
  std::uint64_t Next() {
    std::uint64_t z = (State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. bound-1
  std::uint32_t Below(std::uint32_t bound) {
    return static_cast<std::uint32_t>((Next() >> 32) * bound >> 32);
  }
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
  bool Chance(double probability) { return Unit() < probability; }
};

struct Address {
  int Zone, Net, Node, Point;
};

struct System {
  Address Where;
  std::string Origin;     // the text after the marker
  std::string Alternate;  // a second origin text, or empty
  std::string Sysop;
};

// Cyrillic letters in code page 866 (lower case: a0-af, e0-ef; capitals 80-9f).
std::string CyrillicWord(Random& random, std::size_t length, bool capital) {
  std::string word;
  for (std::size_t k = 0; k < length; ++k) {
    std::uint32_t letter = random.Below(32);
    unsigned char byte;
    if (k == 0 && capital) {
      byte = static_cast<unsigned char>(0x80 + letter);
    } else {
      byte = static_cast<unsigned char>(letter < 16 ? 0xA0 + letter : 0xE0 + (letter - 16));
    }
    word += static_cast<char>(byte);
  }
  return word;
}

const char* const LatinSyllables[] = {"ba", "ko", "ri", "net", "sta", "lo", "mir", "vo", "ka",
                                      "te", "ra", "do", "zen", "pol", "ix", "far", "on", "ul"};
const char* const EnglishWords[] = {
    "the",   "modem",   "node",  "point",  "echo",    "mail",   "tosser",  "squish", "fido",
    "linux", "kernel",  "patch", "config", "binkd",   "script", "works",   "fine",   "but",
    "why",   "does",    "it",    "crash",  "after",   "update", "thanks",  "for",    "help",
    "see",   "FAQ",     "and",   "RTFM",   "version", "1.4.0",  "gcc",     "make",   "install",
    "error", "message", "line",  "file",   "disk",    "backup", "weekend", "sysop",  "BBS"};
const char* const PlaceNames[] = {"Moscow", "St.Petersburg", "Novosibirsk", "Kiev",   "Minsk",
                                  "Samara", "Tomsk",         "Perm",        "Omsk",   "Riga",
                                  "Tver",   "Ufa",           "Kazan",       "Irkutsk"};

std::string LatinWord(Random& random, bool capital) {
  std::string word;
  int syllables = 1 + static_cast<int>(random.Below(3));
  for (int k = 0; k < syllables; ++k) word += LatinSyllables[random.Below(18)];
  if (capital) word[0] = static_cast<char>(word[0] - 32);
  return word;
}

std::string AddressText(const Address& where) {
  std::string text = std::to_string(where.Zone) + ":" + std::to_string(where.Net) + "/" +
                     std::to_string(where.Node);
  if (where.Point != 0) text += "." + std::to_string(where.Point);
  return text;
}

std::string OriginName(Random& random) {
  std::string name;
  switch (random.Below(6)) {
    case 0:
      name = LatinWord(random, true) + " BBS";
      break;
    case 1:
      name = LatinWord(random, true) + " " + LatinWord(random, true) + " Station";
      break;
    case 2:
      name = CyrillicWord(random, 4 + random.Below(6), true) + " " +
             (random.Chance(0.5) ? CyrillicWord(random, 3 + random.Below(8), false)
                                 : std::string(PlaceNames[random.Below(14)]));
      break;
    case 3:
      name = std::string("The ") + LatinWord(random, true) + " of " + PlaceNames[random.Below(14)];
      break;
    case 4:
      name = LatinWord(random, true) + " Point, " + PlaceNames[random.Below(14)];
      break;
    default:
      name = "\xB3 " + LatinWord(random, true) + " \xB3 " + CyrillicWord(random, 6, true) + " \xB3";
      break;
  }
  if (random.Chance(0.03)) {
    // The long ones that the 79-character cut shortens.
    while (name.size() < 90) name += " " + LatinWord(random, false);
  }
  return name;
}

std::vector<System> MakeSystems(Random& random) {
  std::vector<System> systems(static_cast<std::size_t>(SystemCount()));
  for (int k = 0; k < SystemCount(); ++k) {
    System& system = systems[static_cast<std::size_t>(k)];
    int zone = random.Chance(0.85) ? 2 : static_cast<int>(1 + random.Below(6));
    system.Where = {zone, static_cast<int>(5000 + random.Below(1100)),
                    static_cast<int>(random.Below(2000)),
                    random.Chance(0.4) ? static_cast<int>(1 + random.Below(200)) : 0};
    system.Origin = OriginName(random) + " (" + AddressText(system.Where) + ")";
    if (!Dense && random.Chance(0.15))
      system.Alternate = OriginName(random) + " (" + AddressText(system.Where) + ")";
    system.Sysop = LatinWord(random, true) + " " + LatinWord(random, true);
  }
  return systems;
}

// Ranks 0 .. SystemCount-1 drawn with weight 1 / (rank + 1).
struct Zipf {
  std::vector<double> Cumulative;
  explicit Zipf(int count) : Cumulative(static_cast<std::size_t>(count)) {
    double total = 0;
    for (int k = 0; k < count; ++k)
      Cumulative[static_cast<std::size_t>(k)] = total += 1.0 / (k + 1);
    for (double& value : Cumulative) value /= total;
  }
  std::size_t Draw(Random& random) const {
    auto at = std::lower_bound(Cumulative.begin(), Cumulative.end(), random.Unit());
    return std::min(static_cast<std::size_t>(at - Cumulative.begin()), Cumulative.size() - 1);
  }
};

void PutWord(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}

void PutLong(std::string& out, std::uint32_t value) {
  PutWord(out, value & 0xffff);
  PutWord(out, value >> 16);
}

void PutField(std::string& out, const std::string& text, std::size_t size) {
  std::string field = text.substr(0, size - 1);
  field.resize(size, '\0');
  out += field;
}

std::string Initials(const std::string& name) {
  std::string initials;
  initials += name[0];
  std::size_t blank = name.find(' ');
  if (blank != std::string::npos && blank + 1 < name.size()) initials += name[blank + 1];
  return initials;
}

// One line of running text, about width characters.
std::string TextLine(Random& random, std::size_t width) {
  std::string line;
  bool russian = random.Chance(0.7);
  while (line.size() < width) {
    if (!line.empty()) line += ' ';
    if (russian && random.Chance(0.85)) {
      line += CyrillicWord(random, 2 + random.Below(9), random.Chance(0.08));
    } else {
      line += EnglishWords[random.Below(sizeof EnglishWords / sizeof *EnglishWords)];
    }
    if (random.Chance(0.08)) line += random.Chance(0.5) ? "," : ".";
  }
  return line;
}

struct Message {
  std::string Control;
  std::string Text;
  std::size_t TrailerStart = 0;  // where the SEEN-BY and PATH lines begin in Text
  std::string From, To, Subject;
  Address FromAddress;
};

// Set for the "plain" data file: the origin lines that count lose their marker.
bool WithoutOrigins = false;

Message MakeMessage(Random& random, const std::vector<System>& systems, const Zipf& zipf,
                    std::size_t bodyLines) {
  Message message;
  const System& sender = systems[zipf.Draw(random)];
  const System& quoted = systems[zipf.Draw(random)];
  message.From = sender.Sysop;
  message.To = random.Chance(0.3) ? "All" : quoted.Sysop;
  message.Subject = random.Chance(0.5) ? "Re: " + TextLine(random, 20).substr(0, 30)
                                       : TextLine(random, 25).substr(0, 40);
  message.FromAddress = sender.Where;

  char serial[16];
  std::snprintf(serial, sizeof serial, "%08x", static_cast<unsigned>(random.Next()));
  message.Control = "\x01MSGID: " + AddressText(sender.Where) + " " + serial;
  if (random.Chance(0.5)) {
    std::snprintf(serial, sizeof serial, "%08x", static_cast<unsigned>(random.Next()));
    message.Control += "\x01REPLY: " + AddressText(quoted.Where) + " " + serial;
  }
  // Split after "\x01": the escape would take the hex letter C.
  message.Control +=
      "\x01"
      "CHRS: CP866 2\x01TZUTC: 0300";
  if (!Dense)
    message.Control +=
        "\x01"
        "PID: GED+LNX 1.1.5-b20130111";

  std::string& text = message.Text;
  if (message.To != "All") text += "Hello " + message.To + "!\r\r";
  std::string quoter = Initials(message.To);
  bool quoting = random.Chance(0.6);
  for (std::size_t k = 0; k < bodyLines; ++k) {
    if (quoting && random.Chance(0.3)) {
      text += " " + quoter + "> " + TextLine(random, 50 + random.Below(20)) + "\r";
    } else if (random.Chance(0.08)) {
      text += "\r";
    } else if (random.Chance(0.02)) {
      // Pseudographics in code page 437, a tab, a soft carriage return.
      text += "\t\xDA\xC4\xC4\xC4\xBF " + TextLine(random, 30) + " \xB3\x8D\r";
    } else {
      // One expression as before: the order in which it draws its numbers is the compiler's.
      text += TextLine(random, Dense ? 20 + random.Below(30) : 55 + random.Below(22)) +
              (random.Chance(0.01) ? "\r\n" : "\r");
    }
  }
  if (random.Chance(0.05)) {
    // A quoted origin line: a hit for the marker search that does not count.
    text += " " + quoter + "> * Origin: " + quoted.Origin + "\r";
  }
  text += "\r--- GoldED+/LNX 1.1.5-b20130111\r";
  const std::string& origin =
      !sender.Alternate.empty() && random.Chance(0.3) ? sender.Alternate : sender.Origin;
  double style = random.Unit();
  const char* word = WithoutOrigins ? " 0rigin: " : " Origin: ";
  if (style < 0.01) {
    text += " *" + (word + origin) + "\r";
  } else if (style < 0.012) {
    text += "#" + (word + origin) + "\r";
  } else {
    text += "*" + (word + origin) + "\r";
  }
  message.TrailerStart = text.size();
  int seenBy = Dense ? 1 : 1 + static_cast<int>(random.Below(4));
  for (int k = 0; k < seenBy; ++k) {
    text += "SEEN-BY:";
    int net = 5000 + static_cast<int>(random.Below(1100));
    text += " " + std::to_string(net) + "/" + std::to_string(random.Below(2000));
    for (int n = 0; n < (Dense ? 3 : 9); ++n) text += " " + std::to_string(random.Below(2000));
    text += "\r";
  }
  text += "\x01PATH: " + std::to_string(sender.Where.Net) + "/" +
          std::to_string(sender.Where.Node) + " 5020/1042 4441\r";
  return message;
}

std::size_t BodyLineCount(Random& random) {
  // Mostly short replies, now and then a long article.
  double value = std::exp(3.35 + 0.8 * (random.Unit() + random.Unit() + random.Unit() - 1.5));
  return static_cast<std::size_t>(std::min(value, 400.0));
}

std::string FtsDate(Random& random) {
  static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char date[32];
  std::snprintf(date, sizeof date, "%02u %s %02u  %02u:%02u:%02u", 1 + random.Below(28),
                Months[random.Below(12)], random.Below(100), random.Below(24), random.Below(60),
                random.Below(60));
  return date;
}

std::string SquishMessageHeader(Random& random, const Message& message, std::uint32_t id) {
  std::string out;
  PutLong(out, 0x00020000 | (random.Chance(0.2) ? 4u : 0u));  // attributes
  PutField(out, message.From, 36);
  PutField(out, message.To, 36);
  PutField(out, message.Subject, 72);
  for (int value : {message.FromAddress.Zone, message.FromAddress.Net, message.FromAddress.Node,
                    message.FromAddress.Point}) {
    PutWord(out, static_cast<std::uint32_t>(value));
  }
  for (int value : {2, 5020, 1042, 0}) PutWord(out, static_cast<std::uint32_t>(value));
  PutLong(out, static_cast<std::uint32_t>(random.Next()));  // date written (DOS format)
  PutLong(out, static_cast<std::uint32_t>(random.Next()));  // date arrived
  PutWord(out, 180);                                        // UTC offset
  PutLong(out, id > 1 && random.Chance(0.5) ? id - 1 - random.Below(id - 1) : 0);
  for (int k = 0; k < 9; ++k) PutLong(out, 0);
  PutLong(out, id);
  PutField(out, FtsDate(random), 20);
  return out;
}

bool WriteAll(std::FILE* file, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

int GenerateSquish(const char* path, std::uint64_t targetSize, std::uint64_t seed) {
  Random random{seed};
  std::vector<System> systems = MakeSystems(random);
  Zipf zipf(SystemCount());
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    std::perror(path);
    return 1;
  }
  std::string header(BaseHeaderSize, '\0');
  if (!WriteAll(file, header)) return 1;
  std::uint64_t offset = BaseHeaderSize, previous = 0, first = 0;
  std::uint32_t id = 0, live = 0;
  while (offset < targetSize) {
    std::size_t lines = Dense ? random.Below(3) : BodyLineCount(random);
    Message message = MakeMessage(random, systems, zipf, lines);
    std::string control = message.Control;
    if (random.Chance(0.9)) control += '\0';
    std::string body = SquishMessageHeader(random, message, ++id) + control + message.Text;
    std::uint32_t slack = !Dense && random.Chance(0.1) ? random.Below(512) : 0;
    bool deleted = random.Chance(0.02);
    std::uint64_t frameSize = FrameHeaderSize + body.size() + slack;
    std::string frame;
    PutLong(frame, FrameId);
    PutLong(frame, static_cast<std::uint32_t>(offset + frameSize));  // next frame
    PutLong(frame, static_cast<std::uint32_t>(previous));
    PutLong(frame, static_cast<std::uint32_t>(body.size() + slack));
    PutLong(frame, static_cast<std::uint32_t>(body.size()));
    PutLong(frame, static_cast<std::uint32_t>(control.size()));
    PutWord(frame, deleted ? 1 : 0);
    PutWord(frame, 0);
    frame += body;
    frame.append(slack, '\0');
    if (!WriteAll(file, frame)) {
      std::perror(path);
      return 1;
    }
    if (first == 0) first = offset;
    if (!deleted) ++live;
    previous = offset;
    offset += frameSize;
  }
  // The base header, now that the counts and chain ends are known.
  header.clear();
  PutWord(header, BaseHeaderSize);
  PutWord(header, 0);
  PutLong(header, live);
  PutLong(header, live);
  PutLong(header, 0);
  PutLong(header, 0);
  PutLong(header, id + 1);
  PutField(header, "RU.BENCH", 80);
  PutLong(header, static_cast<std::uint32_t>(first));
  PutLong(header, static_cast<std::uint32_t>(previous));
  PutLong(header, 0);
  PutLong(header, 0);
  PutLong(header, static_cast<std::uint32_t>(offset));
  PutLong(header, 0);
  PutWord(header, 0);
  PutWord(header, FrameHeaderSize);
  header.resize(BaseHeaderSize, '\0');
  if (std::fseek(file, 0, SEEK_SET) != 0 || !WriteAll(file, header) || std::fclose(file) != 0) {
    std::perror(path);
    return 1;
  }
  return 0;
}

void PutJamSubfield(std::string& out, std::uint16_t id, const std::string& data) {
  PutWord(out, id);
  PutWord(out, 0);
  PutLong(out, static_cast<std::uint32_t>(data.size()));
  out += data;
}

// The subfields of a message: address, names and subject, its kludges (MSGID, REPLY and PID
// have ids of their own, TZUTC too; the others are FTSKLUDGE), SEEN-BY and PATH.
std::string JamSubfields(const Message& message, int& count) {
  std::string out;
  count = 0;
  auto put = [&](std::uint16_t id, const std::string& data) {
    PutJamSubfield(out, id, data);
    ++count;
  };
  put(0, AddressText(message.FromAddress));
  std::size_t start = 1;
  while (start <= message.Control.size()) {
    std::size_t end = message.Control.find('\x01', start);
    if (end == std::string::npos) end = message.Control.size();
    std::string kludge = message.Control.substr(start, end - start);
    if (kludge.starts_with("MSGID: ")) {
      put(4, kludge.substr(7));
    } else if (kludge.starts_with("REPLY: ")) {
      put(5, kludge.substr(7));
    } else if (kludge.starts_with("PID: ")) {
      put(7, kludge.substr(5));
    } else if (kludge.starts_with("TZUTC: ")) {
      put(2004, kludge.substr(7));
    } else {
      put(2000, kludge);
    }
    start = end + 1;
  }
  put(2, message.From);
  put(3, message.To);
  put(6, message.Subject);
  std::size_t at = message.TrailerStart;
  bool seenBy = false;
  while (at < message.Text.size()) {
    std::size_t end = message.Text.find('\r', at);
    std::string line = message.Text.substr(at, end - at);
    // A tosser's SEEN-BY of the area's own links only: one line.
    if (line.starts_with("SEEN-BY: ") && !seenBy) {
      put(2001, line.substr(9));
      seenBy = true;
    }
    if (line.starts_with("\x01PATH: ")) put(2002, line.substr(7));
    at = end + 1;
  }
  return out;
}

constexpr std::uint32_t JamWritten = 0x5F3A2B1C;

int GenerateJam(const std::string& base, std::uint64_t targetSize, std::uint64_t seed) {
  Random random{seed};
  std::vector<System> systems = MakeSystems(random);
  Zipf zipf(SystemCount());
  std::string paths[3] = {base + ".jhr", base + ".jdx", base + ".jdt"};
  std::FILE* files[3];
  for (int k = 0; k < 3; ++k) {
    files[k] = std::fopen(paths[k].c_str(), "wb");
    if (files[k] == nullptr) {
      std::perror(paths[k].c_str());
      return 1;
    }
  }
  std::FILE* headers = files[0];
  std::FILE* index = files[1];
  std::FILE* texts = files[2];
  std::string header(1024, '\0');
  if (!WriteAll(headers, header)) return 1;
  std::uint64_t headerOffset = 1024, textOffset = 0, indexSize = 0;
  std::uint32_t number = 0, active = 0;
  std::string out;
  while (headerOffset + textOffset + indexSize < targetSize) {
    ++number;
    indexSize += 8;
    out.clear();
    if (random.Chance(0.01)) {
      // A message removed for good: its index record stays, naming nothing.
      PutLong(out, 0xFFFFFFFF);
      PutLong(out, 0xFFFFFFFF);
      if (!WriteAll(index, out)) return 1;
      continue;
    }
    Message message = MakeMessage(random, systems, zipf, 1 + random.Below(3));
    std::string text = message.Text.substr(0, message.TrailerStart);
    int subfieldCount = 0;
    std::string subfields = JamSubfields(message, subfieldCount);
    bool deleted = random.Chance(0.02);
    std::uint32_t overstated = random.Chance(1.0 / 3) ? 8u * std::uint32_t(subfieldCount) : 0;
    out = std::string("JAM\0", 4);
    PutWord(out, 1);
    PutWord(out, 0);
    PutLong(out, static_cast<std::uint32_t>(subfields.size()) + overstated);
    PutLong(out, 0);                                          // times read
    PutLong(out, static_cast<std::uint32_t>(random.Next()));  // MSGID crc
    PutLong(out, 0xFFFFFFFF);                                 // REPLY crc
    for (int k = 0; k < 3; ++k) PutLong(out, 0);              // reply links
    for (int k = 0; k < 3; ++k) PutLong(out, JamWritten + number * 60);
    PutLong(out, number);
    PutLong(out, 0x01000000u | (deleted ? 0x80000000u : 0u));  // echomail
    PutLong(out, 0);
    PutLong(out, static_cast<std::uint32_t>(textOffset));
    PutLong(out, static_cast<std::uint32_t>(text.size()));
    PutLong(out, 0xFFFFFFFF);  // password crc
    PutLong(out, 0);           // cost
    out += subfields;
    if (!WriteAll(headers, out) || !WriteAll(texts, text)) return 1;
    std::string record;
    PutLong(record, static_cast<std::uint32_t>(random.Next()));  // CRC of the receiver's name
    PutLong(record, static_cast<std::uint32_t>(headerOffset));
    if (!WriteAll(index, record)) return 1;
    headerOffset += out.size();
    textOffset += text.size();
    if (!deleted) ++active;
  }
  header.clear();
  header = std::string("JAM\0", 4);
  PutLong(header, JamWritten);
  PutLong(header, number);  // modifications
  PutLong(header, active);
  PutLong(header, 0xFFFFFFFF);
  PutLong(header, 1);  // the number of the first message
  header.resize(1024, '\0');
  if (std::fseek(headers, 0, SEEK_SET) != 0 || !WriteAll(headers, header)) return 1;
  for (int k = 0; k < 3; ++k) {
    if (std::fclose(files[k]) != 0) {
      std::perror(paths[k].c_str());
      return 1;
    }
  }
  std::printf("%u index records, %u messages not deleted\n", number, active);
  return 0;
}

int GenerateMessages(const std::string& directory, int count, std::uint64_t seed) {
  Random random{seed};
  std::vector<System> systems = MakeSystems(random);
  Zipf zipf(SystemCount());
  for (int k = 1; k <= count; ++k) {
    Message message = MakeMessage(random, systems, zipf, BodyLineCount(random));
    std::string out;
    PutField(out, message.From, 36);
    PutField(out, message.To, 36);
    PutField(out, message.Subject, 72);
    PutField(out, FtsDate(random), 20);
    PutWord(out, 0);  // times read
    PutWord(out, 1042);
    PutWord(out, static_cast<std::uint32_t>(message.FromAddress.Node));
    PutWord(out, 0);  // cost
    PutWord(out, static_cast<std::uint32_t>(message.FromAddress.Net));
    PutWord(out, 5020);
    PutWord(out, 2);
    PutWord(out, static_cast<std::uint32_t>(message.FromAddress.Zone));
    PutWord(out, 0);
    PutWord(out, static_cast<std::uint32_t>(message.FromAddress.Point));
    PutWord(out, 0);
    PutWord(out, 0x0100);
    PutWord(out, 0);
    // Stored messages carry the kludges in the text, each on its own line.
    std::string kludges = message.Control;
    for (std::size_t at = 1; (at = kludges.find('\x01', at)) != std::string::npos; at += 2) {
      kludges.insert(at, "\r");
    }
    out += "AREA:RU.BENCH\r" + kludges + "\r" + message.Text;
    out += '\0';
    std::string path = directory + "/" + std::to_string(k) + ".MSG";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || !WriteAll(file, out) || std::fclose(file) != 0) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: %s squish|plain|dense|denseplain FILE MEBIBYTES [SEED]\n"
                 "       %s msg DIRECTORY COUNT [SEED]\n"
                 "       %s jam|jamplain BASE MEBIBYTES [SEED]\n",
                 argv[0], argv[0], argv[0]);
    return 2;
  }
  std::string kind = argv[1];
  std::uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 20240607;
  WithoutOrigins = kind == "plain" || kind == "jamplain" || kind == "denseplain";
  Dense = kind == "dense" || kind == "denseplain";
  if (kind == "squish" || kind == "plain" || Dense) {
    return GenerateSquish(argv[2], std::strtoull(argv[3], nullptr, 10) << 20, seed);
  }
  if (kind == "msg") return GenerateMessages(argv[2], std::atoi(argv[3]), seed);
  if (kind == "jam" || kind == "jamplain") {
    return GenerateJam(argv[2], std::strtoull(argv[3], nullptr, 10) << 20, seed);
  }
  std::fprintf(stderr, "unknown kind %s\n", argv[1]);
  return 2;
}
