// dbxwriter: the description format of dbxgen (stores, generated and given messages, folders).
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "dbxwriter.h"

namespace corvana::gen {

namespace fs = std::filesystem;

namespace {

// Narrows the range a to b from both ends. Text that is all blanks ends with a equal to b and
// gives an empty string. The casts are needed because isspace is undefined for negative char
// values.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(uint8_t(s[a]))) ++a;
  while (b > a && std::isspace(uint8_t(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[i + 1];
    if (c == 'r') {
      out += '\r';
      ++i;
    } else if (c == 'n') {
      out += '\n';
      ++i;
    } else if (c == 't') {
      out += '\t';
      ++i;
    } else if (c == '\\') {
      out += '\\';
      ++i;
    } else if (c == '"') {
      out += '"';
      ++i;
    } else if (c == 'x' && i + 3 < s.size() + 0 && std::isxdigit(uint8_t(s[i + 2])) &&
               std::isxdigit(uint8_t(s[i + 3]))) {
      out += char(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += '\\';
    }
  }
  return out;
}

// Trims first and strips the quotes after, so quotes are the way to keep blanks at either end of a
// value. Escapes are resolved last, so blanks or quotes they produce are never stripped. A lone
// quote is too short to be a pair and stays.
std::string Value(const std::string& raw) {
  std::string v = Trim(raw);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return Unescape(v);
}

int64_t Number(const std::string& v) {
  size_t used = 0;
  long long n = 0;
  try {
    n = std::stoll(v, &used, 0);
  } catch (...) {
    used = 0;
  }
  if (used == 0 || used != v.size()) {
    // 0xFFFFFFFF and the like: accept as unsigned 32-bit.
    try {
      const unsigned long long u = std::stoull(v, &used, 0);
      if (used == v.size() && used) return int64_t(u);
    } catch (...) {}
    throw std::invalid_argument("not a number: '" + v + "'");
  }
  return n;
}

FileTime Date(const std::string& v) {
  if (v.rfind("unix:", 0) == 0) return FileTimeFromUnix(Number(v.substr(5)));
  if (v.rfind("filetime:", 0) == 0) return FileTime(std::stoull(v.substr(9), nullptr, 0));
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  const int n = std::sscanf(v.c_str(), "%d-%d-%d%*[ T]%d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms);
  if (n < 3 || mo < 1 || mo > 12 || d < 1 || d > 31)
    throw std::invalid_argument("not a date: '" + v + "'");
  return FileTimeFromUtc(y, mo, d, h, mi, s, ms);
}

int64_t UnixDate(const std::string& v) { return UnixFromFileTime(Date(v)); }

StoreForm Kind(const std::string& v) {
  if (v == "messages") return StoreForm::OEMessages;
  if (v == "folders") return StoreForm::OEFolders;
  if (v == "msn-messages") return StoreForm::MSNMessages;
  if (v == "msn-folders") return StoreForm::MSNFolders;
  throw std::invalid_argument("unknown kind '" + v + "'");
}

std::string HexBytes(const std::string& v) {
  std::string out, digits;
  for (char c : v)
    if (std::isxdigit(uint8_t(c))) digits += c;
  if (digits.size() % 2) throw std::invalid_argument("odd number of hex digits: '" + v + "'");
  for (size_t i = 0; i < digits.size(); i += 2)
    out += char(std::stoi(digits.substr(i, 2), nullptr, 16));
  return out;
}

// Splits at the first two colons only, so the value may itself contain colons. Each kind fills its
// own part of the field: direct sets value, offset sets rawOffset, and the other three fill data.
RawField ParseRawField(const std::string& v) {
  const size_t a = v.find(':');
  // When the first colon is missing, b takes over npos from a, so the one check below covers both
  // colons.
  const size_t b = a == std::string::npos ? a : v.find(':', a + 1);
  if (b == std::string::npos) throw std::invalid_argument("field needs ID:KIND:VALUE: '" + v + "'");
  RawField f;
  const int64_t id = Number(v.substr(0, a));
  if (id < 0 || id > 127) throw std::invalid_argument("field id out of 0-127: '" + v + "'");
  f.id = uint8_t(id);
  const std::string kind = v.substr(a + 1, b - a - 1), val = v.substr(b + 1);
  if (kind == "direct") {
    f.direct = true;
    f.value = uint32_t(Number(val));
  } else if (kind == "int") {
    const uint32_t n = uint32_t(Number(val));
    // Lowest byte first, whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) f.data += char((n >> (8 * i)) & 0xFF);
  } else if (kind == "text") {
    // The terminating zero is part of the stored data.
    f.data = val + std::string(1, '\0');
  } else if (kind == "hex") {
    f.data = HexBytes(val);
  } else if (kind == "offset") {
    f.rawOffset = uint32_t(Number(val));
  } else {
    throw std::invalid_argument("field kind must be direct, int, text, hex or offset: '" + v + "'");
  }
  return f;
}

// Applies one key of a [message] section. `m` already holds the fields of an eml given first.
void MessageKey(Message& m, const std::string& key, const std::string& v, const fs::path& base) {
  // Assigning makes the field present even when v is empty. An empty subject is therefore not the
  // same as "no-subject", which takes the field away.
  auto str = [&](std::optional<std::string>& f) { f = v; };
  if (key == "eml") {
    // The path is taken relative to base, but an absolute path in v replaces base altogether.
    const Message from = MessageFromRaw(ReadFileBytes((base / v).string()));
    // The parsed mail overwrites the whole of m, so the raw fields gathered so far are saved and
    // put back.
    std::vector<RawField> extra = m.extraFields;
    m = from;
    m.extraFields = extra;
  } else if (key == "text") m.text = v;
  else if (key == "index") m.index = int32_t(Number(v));
  else if (key == "flags") m.flags = uint32_t(Number(v));
  else if (key == "sent") m.sentTime = Date(v);
  else if (key == "lines") m.lines = int32_t(Number(v));
  else if (key == "body-offset") m.bodyOffset = uint32_t(Number(v));
  else if (key == "sort-subject") str(m.sortSubject);
  else if (key == "time6") m.time6 = Date(v);
  else if (key == "message-id") str(m.messageId);
  else if (key == "subject") str(m.subject);
  else if (key == "text9") str(m.text9);
  else if (key == "references") str(m.referenceIds);
  else if (key == "text11") str(m.text11);
  else if (key == "text12") str(m.text12);
  else if (key == "sender-name") str(m.senderName);
  else if (key == "sender-address") str(m.senderAddress);
  else if (key == "priority") m.priority = int32_t(Number(v));
  else if (key == "size") m.size = int32_t(Number(v));
  else if (key == "received") m.receivedTime = Date(v);
  else if (key == "receiver-names") str(m.receiverNames);
  else if (key == "receiver-addresses") str(m.receiverAddresses);
  else if (key == "account") str(m.account);
  else if (key == "msn-read") m.msnRead = Number(v) != 0;
  else if (key == "field") m.extraFields.push_back(ParseRawField(v));
  else if (key == "unindexed") m.unindexed = Number(v) != 0;
  else if (key == "deleted") m.deleted = Number(v) != 0;
  else if (key.rfind("no-", 0) == 0) {
    // Removes a field, for instance one that the mail file supplied. Keys other than eml run in
    // the order written, so a later "subject" brings back what "no-subject" removed. Only the
    // fields listed here can be removed; other names are refused.
    const std::string f = key.substr(3);
    if (f == "index") m.index.reset();
    else if (f == "flags") m.flags.reset();
    else if (f == "sent") m.sentTime.reset();
    else if (f == "sort-subject") m.sortSubject.reset();
    else if (f == "message-id") m.messageId.reset();
    else if (f == "subject") m.subject.reset();
    else if (f == "references") m.referenceIds.reset();
    else if (f == "sender-name") m.senderName.reset();
    else if (f == "sender-address") m.senderAddress.reset();
    else if (f == "priority") m.priority.reset();
    else if (f == "received") m.receivedTime.reset();
    else if (f == "receiver-names") m.receiverNames.reset();
    else if (f == "receiver-addresses") m.receiverAddresses.reset();
    else throw std::invalid_argument("unknown message key '" + key + "'");
  } else throw std::invalid_argument("unknown message key '" + key + "'");
}

void FolderKey(Folder& f, const std::string& key, const std::string& v) {
  // Narrows to 32 bits, so 0xFFFFFFFF may be written for -1.
  auto i32 = [&](std::optional<int32_t>& x) { x = int32_t(Number(v)); };
  if (key == "id") i32(f.id);
  else if (key == "parent") i32(f.parentId);
  else if (key == "name") f.name = v;
  else if (key == "file") f.fileName = v;
  else if (key == "value4") i32(f.value4);
  else if (key == "text5") f.text5 = v;
  else if (key == "flags") f.flags = uint32_t(Number(v));
  else if (key == "messages") i32(f.messageCount);
  else if (key == "unread") i32(f.unreadCount);
  else if (key == "special") i32(f.specialFolder);
  else if (key == "account-type") i32(f.accountType);
  else if (key == "value14") i32(f.value14);
  else if (key == "value15") i32(f.value15);
  else if (key == "value24") i32(f.value24);
  else if (key == "msn-text2") f.msnText2 = v;
  else if (key == "field") f.extraFields.push_back(ParseRawField(v));
  else throw std::invalid_argument("unknown folder key '" + key + "'");
}

void GenerateKey(GenerateOptions& g, const std::string& key, const std::string& v) {
  if (key == "count") g.count = uint32_t(Number(v));
  else if (key == "seed") g.seed = uint64_t(Number(v));
  else if (key == "size") {
    // "100-200" gives both limits. Without a dash, substr up to npos takes the whole value, and
    // the same number becomes minimum and maximum.
    const size_t dash = v.find('-');
    g.minSize = uint32_t(Number(Trim(v.substr(0, dash))));
    g.maxSize = dash == std::string::npos ? g.minSize : uint32_t(Number(Trim(v.substr(dash + 1))));
  } else if (key == "thread-length") g.threadLength = uint32_t(Number(v));
  else if (key == "attach-every") g.attachmentEvery = uint32_t(Number(v));
  else if (key == "attach-size") g.attachmentSize = uint32_t(Number(v));
  else if (key == "start") g.startUnix = UnixDate(v);
  else if (key == "interval") g.intervalSeconds = Number(v);
  else if (key == "subject") g.subjectPrefix = v;
  else if (key == "domain") g.domain = v;
  else if (key == "account") g.account = v;
  else if (key == "flags") g.extraFlags = uint32_t(Number(v));
  else if (key == "unindexed-every") g.unindexedEvery = uint32_t(Number(v));
  else if (key == "deleted-every") g.deletedEvery = uint32_t(Number(v));
  else throw std::invalid_argument("unknown generate key '" + key + "'");
}

void StoreKey(StoreSpec& s, const std::string& key, const std::string& v) {
  StoreOptions& o = s.options;
  if (key == "file") s.file = v;
  else if (key == "kind") o.form = Kind(v);
  else if (key == "seed") o.seed = uint64_t(Number(v));
  else if (key == "account-type") o.accountType = uint8_t(Number(v));
  else if (key == "account-name") o.accountName = v;
  else if (key == "folder-name") o.folderName = v;
  else if (key == "special-folder") o.specialFolder = uint8_t(Number(v));
  else if (key == "sort-column") o.sortColumn = uint8_t(Number(v));
  else if (key == "sort-ascending") o.sortAscending = uint32_t(Number(v));
  else if (key == "in-use") o.inUse = uint32_t(Number(v));
  else if (key == "scatter") o.scatterBlocks = Number(v) != 0;
  else if (key == "compact") o.compact = Number(v) != 0;
  else if (key == "max-node-entries") o.maxNodeEntries = int(Number(v));
  else if (key == "kind-byte") o.kindByte = uint8_t(Number(v));
  else if (key == "msn-kind-byte") o.msnKindByte = uint8_t(Number(v));
  else if (key == "auto-fields") o.autoIndexAndSize = Number(v) != 0;
  else if (key == "damage") {
    // The parsed result is thrown away and the text is kept; BuildStore parses it again when it
    // applies the damage to the finished bytes.
    ParseDamage(v);  // reject bad specs early
    s.damages.push_back(v);
  } else throw std::invalid_argument("unknown store key '" + key + "'");
}

// Reads line by line and remembers the open section in sec. Keys of a store go straight into the
// current store, while messages, folders and generate options are collected and added only when
// the next header or the end of the input closes their section. Any error stops the parse and is
// rethrown with the source name and line number in front.
std::vector<StoreSpec> ParseDescriptionStream(std::istream& in, const fs::path& base,
                                              const std::string& path) {
  std::vector<StoreSpec> stores;
  enum class Sec { None, Store, Generate, Message, Folder } sec = Sec::None;
  GenerateOptions gen;
  Message msg;
  std::vector<std::pair<std::string, std::string>> msgKeys;
  Folder folder;
  int64_t repeat = 1;
  // Sections before the first [store] get a store of their own, made here with default options.
  // The reference is good only until another store is added, since the vector may then move its
  // elements.
  auto current = [&]() -> StoreSpec& {
    if (stores.empty()) stores.emplace_back();
    return stores.back();
  };
  // Completes the open section. It does nothing for a store, whose keys have already taken effect,
  // and nothing before the first section.
  auto flush = [&]() {
    if (sec == Sec::Generate) {
      auto g = GenerateMessages(gen);
      auto& ms = current().messages;
      ms.insert(ms.end(), std::make_move_iterator(g.begin()), std::make_move_iterator(g.end()));
    } else if (sec == Sec::Message) {
      // The mail file first, so that the keys of the section override what its header gave.
      for (const auto& kv : msgKeys)
        if (kv.first == "eml") MessageKey(msg, kv.first, kv.second, base);
      // Runs in the order written, so of two equal keys the later one wins, while each "field" key
      // adds another raw field.
      for (const auto& kv : msgKeys)
        if (kv.first != "eml") MessageKey(msg, kv.first, kv.second, base);
      // A repeat of 0 or less adds no message at all.
      for (int64_t i = 0; i < repeat; ++i) current().messages.push_back(msg);
    } else if (sec == Sec::Folder) {
      current().folders.push_back(folder);
    }
  };
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string t = Trim(line);
    // Comments must have a line to themselves: a # or ; further along belongs to the value.
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    try {
      if (t.front() == '[' && t.back() == ']') {
        // Must come before the header takes effect: a new [store] would otherwise receive the last
        // message of the store before it, and msg, folder or gen would be reset before being
        // added.
        flush();
        const std::string name = t.substr(1, t.size() - 2);
        if (name == "store") {
          stores.emplace_back();
          sec = Sec::Store;
        } else if (name == "generate") {
          gen = GenerateOptions();
          // Takes the store's seed as it stands at this point, so a seed set for the store must
          // come before the [generate] header. A seed of 0 counts as not set and gives 1; a seed
          // key inside the section overrides either.
          gen.seed = current().options.seed ? current().options.seed : 1;
          sec = Sec::Generate;
        } else if (name == "message") {
          msg = Message();
          msgKeys.clear();
          repeat = 1;
          sec = Sec::Message;
        } else if (name == "folder") {
          folder = Folder();
          sec = Sec::Folder;
        } else {
          throw std::invalid_argument("unknown section [" + name + "]");
        }
        continue;
      }
      // Splits at the first equals sign, so the value may contain more of them.
      const size_t eq = t.find('=');
      if (eq == std::string::npos) throw std::invalid_argument("expected key = value");
      const std::string key = Trim(t.substr(0, eq));
      const std::string v = Value(t.substr(eq + 1));
      switch (sec) {
        case Sec::None: throw std::invalid_argument("key outside a section");
        case Sec::Store: StoreKey(current(), key, v); break;
        case Sec::Generate: GenerateKey(gen, key, v); break;
        case Sec::Message:
          // Not a field of the message but a count for flush, so it is kept apart from msgKeys.
          if (key == "repeat") repeat = Number(v);
          else {
            // The real message is only put together in flush, where an error would carry the line
            // number of the next header.
            Message check;  // reject bad keys and values on their own line
            MessageKey(check, key, v, base);
            msgKeys.emplace_back(key, v);
          }
          break;
        case Sec::Folder: FolderKey(folder, key, v); break;
      }
    } catch (const std::exception& e) {
      throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": " + e.what());
    }
  }
  try {
    // No header follows the last section, so it is added here. An error in it is reported with the
    // number of the last line read.
    flush();
  } catch (const std::exception& e) {
    throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": " + e.what());
  }
  return stores;
}

}  // namespace

// baseDir is where relative eml paths start; sourceName serves only as the prefix of error
// messages.
std::vector<StoreSpec> ParseDescription(const std::string& text, const std::string& baseDir,
                                        const std::string& sourceName) {
  std::istringstream in(text);
  return ParseDescriptionStream(in, fs::path(baseDir), sourceName);
}

std::vector<StoreSpec> ReadDescription(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  // Relative eml paths start from the folder of the description, not from the current directory.
  return ParseDescriptionStream(in, fs::path(path).parent_path(), path);
}

std::string BuildStore(const StoreSpec& spec, Layout* layout) {
  Layout own;
  Layout& l = layout ? *layout : own;
  std::string bytes = IsFolderList(spec.options.form)
                          ? BuildFolderList(spec.folders, spec.options, &l)
                          : BuildMessageStore(spec.messages, spec.options, &l);
  for (const auto& d : spec.damages) ApplyDamage(bytes, l, ParseDamage(d));
  return bytes;
}

// Writes each store below dir, creating the folders its file name calls for, and returns the paths
// in the order of the stores. A failure ends the loop with an exception, and files already written
// stay on disk.
std::vector<std::string> WriteStores(const std::vector<StoreSpec>& stores, const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& s : stores) {
    const fs::path target = fs::path(dir) / s.file;
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    WriteFileBytes(target.string(), BuildStore(s));
    out.push_back(target.string());
  }
  return out;
}

// Gives callers the same keys and checks as a [store] section. The value is used as given, without
// trimming, unquoting or escapes, and errors carry no source name or line number.
void ApplyStoreKey(StoreSpec& spec, const std::string& key, const std::string& value) {
  StoreKey(spec, key, value);
}

// Changes only the key that is named, so repeated calls build up one set of options; an unknown
// key throws.
void ApplyGenerateKey(GenerateOptions& options, const std::string& key, const std::string& value) {
  GenerateKey(options, key, value);
}

StoreForm ParseStoreForm(const std::string& kind) { return Kind(kind); }

}  // namespace corvana::gen
