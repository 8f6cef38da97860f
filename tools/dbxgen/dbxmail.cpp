// dbxwriter: message records from mail text, and generated mail.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "dbxwriter.h"

namespace corvana::gen {

namespace {

// The cast to uint8_t matters because std::isspace is undefined for negative values, which bytes
// above 0x7F are where char is signed. For a string of spaces only, a reaches b in the first loop
// and the result is empty.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(uint8_t(s[a]))) ++a;
  while (b > a && std::isspace(uint8_t(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::string Lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(uint8_t(c)));
  return s;
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(uint8_t(s[i])) != std::tolower(uint8_t(prefix[i]))) return false;
  return true;
}

// Header fields (name in lower case, unfolded value) of the header part of `raw`.
std::vector<std::pair<std::string, std::string>> HeaderFields(const std::string& raw) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t eol = raw.find('\n', pos);
    // A last line without a newline ends at the end of the text; pos then becomes size + 1 and the
    // loop stops.
    if (eol == std::string::npos) eol = raw.size();
    std::string line = raw.substr(pos, eol - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = eol + 1;
    if (line.empty()) break;
    // A folded line joins the value before it with its leading blank kept and the line break
    // dropped, so "a\r\n b" becomes "a b". Before the first field there is nothing to extend, and
    // the line is handled as an ordinary one.
    if ((line[0] == ' ' || line[0] == '\t') && !out.empty()) {
      out.back().second += line;
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    out.emplace_back(Lower(Trim(line.substr(0, colon))), Trim(line.substr(colon + 1)));
  }
  return out;
}

// Splits an address list at commas outside quotes and angle brackets.
std::vector<std::string> SplitAddresses(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  int angle = 0;
  for (char c : s) {
    // The quotes stay in the entry, since SplitMailbox takes them off later. For "Doe, Ann" <a@x>,
    // b@y the first comma falls inside quotes and is kept, so the result has two entries.
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '<') ++angle;
    if (!quoted && c == '>' && angle > 0) --angle;
    if (c == ',' && !quoted && angle == 0) {
      if (!Trim(cur).empty()) out.push_back(Trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!Trim(cur).empty()) out.push_back(Trim(cur));
  return out;
}

// "Name <addr>", "addr (Name)" or "addr" to (name, address); the name is the address when
// there is none, as the mail client shows it.
std::pair<std::string, std::string> SplitMailbox(const std::string& s) {
  std::string name, addr;
  const size_t lt = s.find('<');
  // The search for the closing bracket starts at the opening one, so a stray '>' earlier in the
  // name cannot give a negative length below.
  const size_t gt = s.find('>', lt == std::string::npos ? 0 : lt);
  if (lt != std::string::npos && gt != std::string::npos) {
    addr = Trim(s.substr(lt + 1, gt - lt - 1));
    name = Trim(s.substr(0, lt));
  } else {
    const size_t lp = s.find('(');
    const size_t rp = s.rfind(')');
    if (lp != std::string::npos && rp != std::string::npos && rp > lp) {
      name = Trim(s.substr(lp + 1, rp - lp - 1));
      addr = Trim(s.substr(0, lp));
    } else {
      addr = Trim(s);
    }
  }
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
    name = name.substr(1, name.size() - 2);
  if (name.empty()) name = addr;
  return {name, addr};
}

// The message ids ("<...>") of a References or In-Reply-To value.
std::vector<std::string> MessageIds(const std::string& s) {
  std::vector<std::string> out;
  size_t pos = 0;
  while ((pos = s.find('<', pos)) != std::string::npos) {
    const size_t end = s.find('>', pos);
    // An id without its closing bracket ends the scan, and the ids found before it are kept.
    if (end == std::string::npos) break;
    out.push_back(s.substr(pos, end - pos + 1));
    pos = end + 1;
  }
  return out;
}

std::string StripReplyPrefixes(std::string s) {
  // Passes repeat until none of the prefixes matches, because they can be nested in any order.
  // "AW: Re: plan" loses "AW:" in the first pass and "Re:" in the second, and a third pass finds
  // nothing. A match removes at least three characters, so the loop ends.
  for (bool again = true; again;) {
    again = false;
    for (const char* p : {"re:", "fw:", "fwd:", "aw:"}) {
      if (StartsWithNoCase(s, p)) {
        s = Trim(s.substr(std::strlen(p)));
        again = true;
      }
    }
  }
  return s;
}

const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun",
                             "Mon", "Tue", "Wed"};  // 1970-01-01 was a Thursday
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Converts days since 1970-01-01 to a date, counting years from 1 March so that the leap day comes
// last, in eras of 400 years or 146097 days. For z = 0 the shifted value is 719468, giving era 4,
// doe 135080, yoe 369 and doy 306; mp is 10, so the month is January, the day 1, and the year 369
// + 1600 + 1 = 1970.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(int64_t(yoe) + era * 400 + (m <= 2));
}

std::string MailDate(int64_t unix) {
  // Rounds down, where plain division would round toward zero, so that secs stays within 0 to
  // 86399 before 1970 as well. For -1 the day is -1 and secs is 86399, and the weekday index below
  // becomes 6, a Wednesday.
  int64_t days = unix >= 0 ? unix / 86400 : (unix - 86399) / 86400;
  const int64_t secs = unix - days * 86400;
  int y, m, d;
  CivilFromDays(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d +0000", kDays[((days % 7) + 7) % 7],
                d, kMonths[m - 1], y, int(secs / 3600), int(secs / 60 % 60), int(secs % 60));
  return buf;
}

const char* const kWords[] = {
    "archive", "mail",   "store",    "folder",   "message", "reply",    "thread", "meeting",
    "report",  "budget", "project",  "weekend",  "update",  "question", "answer", "draft",
    "notes",   "plan",   "review",   "schedule", "the",     "a",        "and",    "of",
    "to",      "in",     "for",      "with",     "on",      "is",       "we",     "you",
    "please",  "thanks", "attached", "see",      "below",   "about",    "next",   "week"};
const char* const kFirstNames[] = {
    "Alice",   "Bob",  "Carol",  "Dave",  "Erin",   "Frank", "Grace", "Heidi",  "Ivan",   "Judy",
    "Mallory", "Niaj", "Olivia", "Peggy", "Rupert", "Sybil", "Trent", "Victor", "Walter", "Zoe"};

std::string Base64(const std::string& in) {
  static const char t[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t line = 0;
  for (size_t i = 0; i < in.size(); i += 3) {
    const uint32_t b0 = uint8_t(in[i]);
    const uint32_t b1 = i + 1 < in.size() ? uint8_t(in[i + 1]) : 0;
    const uint32_t b2 = i + 2 < in.size() ? uint8_t(in[i + 2]) : 0;
    const uint32_t v = b0 << 16 | b1 << 8 | b2;
    out += t[(v >> 18) & 63];
    out += t[(v >> 12) & 63];
    out += i + 1 < in.size() ? t[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? t[v & 63] : '=';
    line += 4;
    // A line is broken after 76 characters, which is 19 groups or 57 input bytes. The counter then
    // restarts at 0, so input that ends exactly there does not get a second line break after the
    // loop.
    if (line >= 76) {
      out += "\r\n";
      line = 0;
    }
  }
  if (line) out += "\r\n";
  return out;
}

}  // namespace

std::optional<FileTime> ParseMailDate(const std::string& text) {
  std::string s = Trim(text);
  const size_t comma = s.find(',');
  if (comma != std::string::npos) s = s.substr(comma + 1);
  char mon[16] = {0};
  int day = 0, year = 0, h = 0, mi = 0, sec = 0;
  char zone[16] = {0};
  // The form with seconds needs six values and the zone is optional. A time such as "12:30 +0100"
  // stops after five, and the second scan then reads it without seconds. The width 15 leaves room
  // for the terminating zero in the 16-byte buffers.
  int n =
      std::sscanf(s.c_str(), " %d %15s %d %d:%d:%d %15s", &day, mon, &year, &h, &mi, &sec, zone);
  if (n < 6) {
    sec = 0;
    n = std::sscanf(s.c_str(), " %d %15s %d %d:%d %15s", &day, mon, &year, &h, &mi, zone);
    if (n < 5) return std::nullopt;
  }
  int month = 0;
  for (int i = 0; i < 12; ++i)
    if (StartsWithNoCase(mon, kMonths[i])) month = i + 1;
  if (!month || day < 1 || day > 31 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  // Two-digit years below 50 belong to 2000 and the others to 1900: 49 becomes 2049 and 50 becomes
  // 1950.
  if (year < 50) year += 2000;
  else if (year < 100) year += 1900;
  int offset = 0;
  // A numeric zone is split into hours and minutes: "+0130" gives 130, then 1 * 60 + 30 = 90
  // minutes. A zone in another form, or none, leaves the offset at 0, so the time counts as UTC.
  if ((zone[0] == '+' || zone[0] == '-') && std::strlen(zone) >= 5 &&
      std::isdigit(uint8_t(zone[1]))) {
    const int v = std::atoi(zone + 1);
    offset = (v / 100 * 60 + v % 100) * (zone[0] == '-' ? -1 : 1);
  }
  const FileTime local = FileTimeFromUtc(year, month, day, h, mi, sec);
  // The local time runs ahead of UTC by the offset, so the offset is subtracted: 12:00 +0200
  // becomes 10:00 UTC. The signed arithmetic lets a zone west of UTC add time. A minute is 60 *
  // 10000000 units of 100 ns.
  return FileTime(int64_t(local) - int64_t(offset) * 60 * 10000000LL);
}

// Fills the record fields from the header and keeps the whole text as the body. A field whose
// header is absent stays unset and gets no entry in the record. The index and size are not set
// here; BuildMessageRecord can supply them from the position and the text length.
Message MessageFromRaw(std::string raw) {
  Message m;
  const auto fields = HeaderFields(raw);
  // Returns the first field of that name, so a repeated header counts once. HeaderFields has
  // lowered the names, so the argument must be in lower case.
  auto get = [&](const char* name) -> std::optional<std::string> {
    for (const auto& f : fields)
      if (f.first == name) return f.second;
    return std::nullopt;
  };
  m.flags = kMsgFlagRead;
  m.priority = 3;
  if (auto p = get("x-priority")) {
    // std::atoi reads the leading digits, so "1 (Highest)" gives 1, and text without a number
    // gives 0 and leaves the priority at 3. The five levels fold into three: 1 and 2 to 1, 4 and 5
    // to 5.
    const int v = std::atoi(p->c_str());
    if (v >= 1 && v <= 2) m.priority = 1;
    if (v >= 4 && v <= 5) m.priority = 5;
  }
  if (auto s = get("subject")) {
    m.subject = *s;
    m.sortSubject = StripReplyPrefixes(*s);
  }
  if (auto f = get("from")) {
    const auto box = SplitMailbox(*f);
    m.senderName = box.first;
    m.senderAddress = box.second;
  }
  if (auto t = get("to")) {
    std::string names, addrs;
    for (const auto& a : SplitAddresses(*t)) {
      const auto box = SplitMailbox(a);
      if (!names.empty()) names += ";";
      if (!addrs.empty()) addrs += ";";
      names += box.first;
      addrs += box.second;
    }
    m.receiverNames = names;
    m.receiverAddresses = addrs;
  }
  if (auto d = get("date")) {
    if (auto ft = ParseMailDate(*d)) {
      m.sentTime = *ft;
      m.receivedTime = *ft;
    }
  }
  if (auto id = get("message-id")) m.messageId = *id;
  std::vector<std::string> refs;
  if (auto r = get("references")) refs = MessageIds(*r);
  // In-Reply-To is a fallback for when References is absent or holds no complete id.
  if (refs.empty())
    if (auto r = get("in-reply-to")) refs = MessageIds(*r);
  if (!refs.empty()) {
    std::string joined;
    for (const auto& r : refs) joined += (joined.empty() ? "" : " ") + r;
    m.referenceIds = joined;
  }
  if (auto ct = get("content-type"))
    if (Lower(*ct).find("multipart/mixed") != std::string::npos) *m.flags |= kMsgFlagAttachment;
  // The text is moved last; the fields were copied out of it, so they do not depend on raw any
  // more.
  m.text = std::move(raw);
  return m;
}

// Builds both the mail text and the matching record fields from one seed. The same options give
// the same messages as long as the order of the draws from rng stays as it is: a draw added or
// removed in the loop changes what follows it.
std::vector<Message> GenerateMessages(const GenerateOptions& o) {
  std::vector<Message> out;
  out.reserve(o.count);
  Rng rng(o.seed);
  // At least 1, since the loop divides by it; a length of 1 makes each message its own discussion.
  const uint32_t threadLength = std::max<uint32_t>(1, o.threadLength);
  const uint32_t minSize = std::min(o.minSize, o.maxSize);
  const uint32_t maxSize = std::max(o.minSize, o.maxSize);
  std::vector<std::string> rootSubject;
  for (uint32_t i = 0; i < o.count; ++i) {
    Message m;
    const uint32_t discussion = i / threadLength;
    const uint32_t place = i % threadLength;
    // The parent is an earlier message of the same discussion. With a thread length of 4, message
    // 6 has place 2, Below(2) gives 0 or 1, and the parent is message 5 or 4, where the discussion
    // begins. The pointer into out is used before the push_back at the end of the loop.
    const Message* parent = place ? &out[i - 1 - rng.Below(place)] : nullptr;
    // The random shift stays below half the interval, so the times still rise from one message to
    // the next. An interval of 60 seconds gives a shift of 0 to 29.
    const int64_t when = o.startUnix + int64_t(i) * o.intervalSeconds +
                         (o.intervalSeconds > 1 ? rng.Below(uint32_t(o.intervalSeconds / 2)) : 0);
    const std::string id =
        "<gen." + std::to_string(o.seed) + "." + std::to_string(i + 1) + "@" + o.domain + ">";
    const std::string topic = o.subjectPrefix + " " + std::to_string(discussion + 1);
    const std::string subject = parent ? "Re: " + topic : topic;
    const uint32_t from = rng.Below(20);
    const std::string fromName = std::string(kFirstNames[from]) + " Sender";
    const std::string fromAddr = Lower(kFirstNames[from]) + "@" + o.domain;
    std::string toNames, toAddrs, toHeader;
    const uint32_t receivers = 1 + rng.Below(3);
    for (uint32_t r = 0; r < receivers; ++r) {
      const uint32_t k = rng.Below(20);
      const std::string name = std::string(kFirstNames[k]) + " Receiver";
      const std::string addr = Lower(kFirstNames[k]) + ".r@" + o.domain;
      toNames += (r ? ";" : "") + name;
      toAddrs += (r ? ";" : "") + addr;
      toHeader += (r ? ", " : "") + ("\"" + name + "\" <" + addr + ">");
    }
    std::string refs;
    if (parent) {
      // The list runs from the start of the discussion down to the parent: the parent's own
      // references, then its id. The first message of a discussion has no references, hence the
      // empty default.
      refs = parent->referenceIds.value_or("");
      refs += (refs.empty() ? "" : " ") + *parent->messageId;
    }
    const bool attach = o.attachmentEvery && (i + 1) % o.attachmentEvery == 0;

    std::string t;
    t += "From: \"" + fromName + "\" <" + fromAddr + ">\r\n";
    t += "To: " + toHeader + "\r\n";
    t += "Subject: " + subject + "\r\n";
    t += "Date: " + MailDate(when) + "\r\n";
    t += "Message-ID: " + id + "\r\n";
    if (parent) {
      t += "References: " + refs + "\r\n";
      t += "In-Reply-To: " + *parent->messageId + "\r\n";
    }
    t += "MIME-Version: 1.0\r\n";
    t += "X-Mailer: dbxgen\r\n";
    const std::string boundary =
        "----=_Part_" + std::to_string(o.seed) + "_" + std::to_string(i + 1);
    if (attach) {
      t += "Content-Type: multipart/mixed;\r\n\tboundary=\"" + boundary + "\"\r\n\r\n";
      t += "This is a multi-part message in MIME format.\r\n\r\n--" + boundary + "\r\n";
    }
    // Without an attachment these lines still belong to the message header; with one they follow
    // the first boundary and describe the text part.
    t += "Content-Type: text/plain;\r\n\tcharset=\"iso-8859-1\"\r\n";
    t += "Content-Transfer-Encoding: 7bit\r\n\r\n";
    // The target covers the header lines already in t but not the attachment, which is added on
    // top. When the header alone reaches it, no words are written.
    const uint32_t target = minSize + rng.Below(maxSize - minSize + 1);
    std::string line;
    while (t.size() + line.size() < target) {
      line += kWords[rng.Below(sizeof kWords / sizeof kWords[0])];
      if (line.size() > 60) {
        t += line + "\r\n";
        line.clear();
      } else {
        line += ' ';
      }
    }
    t += line + "\r\n";
    if (attach) {
      std::string data(o.attachmentSize, '\0');
      for (auto& c : data) c = char(rng.Next() & 0xFF);
      t += "\r\n--" + boundary + "\r\n";
      t += "Content-Type: application/octet-stream;\r\n\tname=\"attachment" +
           std::to_string(i + 1) + ".dat\"\r\n";
      t += "Content-Transfer-Encoding: base64\r\n";
      t += "Content-Disposition: attachment;\r\n\tfilename=\"attachment" + std::to_string(i + 1) +
           ".dat\"\r\n\r\n";
      t += Base64(data);
      t += "\r\n--" + boundary + "--\r\n";
    }

    m.text = std::move(t);
    m.index = int32_t(i + 1);
    uint32_t flags = kMsgFlagRead | o.extraFlags;
    if (threadLength > 1) flags |= kMsgFlagThreadByRefs;
    if (attach) flags |= kMsgFlagAttachment;
    m.flags = flags;
    m.sentTime = FileTimeFromUnix(when);
    m.receivedTime = FileTimeFromUnix(when + 60 + rng.Below(600));
    m.messageId = id;
    m.subject = subject;
    // The subject without "Re: " is shared by the whole discussion, so its messages sort together.
    m.sortSubject = topic;
    m.senderName = fromName;
    m.senderAddress = fromAddr;
    m.receiverNames = toNames;
    m.receiverAddresses = toAddrs;
    m.priority = 3;
    m.size = int32_t(m.text.size());
    m.account = o.account;
    if (parent) m.referenceIds = refs;
    // With an interval of 10 the messages numbered 10, 20 and so on are marked; 0 turns the
    // marking off. BuildMessageStore writes such messages but leaves them out of the index.
    m.unindexed = o.unindexedEvery && (i + 1) % o.unindexedEvery == 0;
    m.deleted = o.deletedEvery && (i + 1) % o.deletedEvery == 0;
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace corvana::gen
