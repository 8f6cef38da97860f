#pragma once
// Small hand-made store images for the store reader tests: a header, index nodes, records and
// block chains written byte by byte into a string, so that each test can damage exactly the
// bytes it is about.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "store/dbx.h"

namespace dbxtest {

inline std::string FixturePath(const std::string& name) {
  return std::string(CORVANA_FIXTURES_DIR) + "/oe-identity/" + name;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Put32(std::string& f, uint32_t off, uint32_t v) {
  if (f.size() < off + 4) f.resize(off + 4, '\0');
  for (int i = 0; i < 4; ++i) f[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void Put8(std::string& f, uint32_t off, uint8_t v) {
  if (f.size() < off + 1) f.resize(off + 1, '\0');
  f[off] = static_cast<char>(v);
}
inline uint32_t Get32(const std::string& f, uint32_t off) {
  return corvana::GetLE32(reinterpret_cast<const uint8_t*>(f.data()) + off);
}
inline uint32_t Alloc(std::string& f, size_t size) {
  uint32_t off = static_cast<uint32_t>(f.size());
  f.resize(f.size() + size, '\0');
  return off;
}

// A store header of the given kind byte; the MSN kind byte when given.
inline std::string MakeHeader(uint8_t kind, int msnKind = -1) {
  std::string f(corvana::kDBXInfoBlockOffset + corvana::kDBXInfoBlockSize, '\0');
  Put32(f, 0, 0xFE12ADCF);
  Put8(f, corvana::kDBXHeaderKindByteOffset, kind);
  if (msnKind >= 0) Put8(f, corvana::kDBXHeaderMSNKindByteOffset, static_cast<uint8_t>(msnKind));
  return f;
}
inline void SetRoot(std::string& f, uint32_t root,
                    uint32_t headerOffset = corvana::kDBXHeaderRootNodeOffset) {
  Put32(f, headerOffset, root);
}

struct NodeEntry {
  uint32_t Value = 0;
  uint32_t Child = 0;
  uint32_t Count = 0;
};

// Writes a node (Outlook Express form, or MSN form with 16-byte entries) at a fresh offset.
inline uint32_t AddNode(std::string& f, uint32_t parent, uint32_t child, uint32_t childCount,
                        const std::vector<NodeEntry>& entries, bool msn = false) {
  uint32_t size = msn ? 16 : 12;
  uint32_t off = Alloc(f, 24 + size * entries.size());
  Put32(f, off, off);
  Put32(f, off + 8, child);
  Put32(f, off + 12, parent);
  Put8(f, off + 17, static_cast<uint8_t>(entries.size()));
  Put32(f, off + 20, childCount);
  for (size_t i = 0; i < entries.size(); ++i) {
    uint32_t e = off + 24 + static_cast<uint32_t>(i) * size;
    Put32(f, e, entries[i].Value);
    if (!msn) {
      Put32(f, e + 4, entries[i].Child);
      Put32(f, e + 8, entries[i].Count);
    }
  }
  return off;
}

// One field of a record: direct with a 24-bit value, or indirect with its data bytes.
struct Field {
  uint8_t Id;
  bool Direct;
  uint32_t Value;    // direct value
  std::string Data;  // indirect data
};
inline Field Direct(uint8_t id, uint32_t v) { return Field{id, true, v, {}}; }
inline Field Indirect(uint8_t id, std::string data) { return Field{id, false, 0, std::move(data)}; }
inline Field Int32(uint8_t id, int32_t v) {
  std::string d(4, '\0');
  Put32(d, 0, static_cast<uint32_t>(v));
  return Indirect(id, d);
}
inline Field Int64(uint8_t id, uint64_t v) {
  std::string d(8, '\0');
  Put32(d, 0, static_cast<uint32_t>(v));
  Put32(d, 4, static_cast<uint32_t>(v >> 32));
  return Indirect(id, d);
}
inline Field Text(uint8_t id, const std::string& s) {
  return Indirect(id, s + std::string(1, '\0'));
}
inline Field Wide(uint8_t id, const std::u16string& s) {
  std::string d;
  for (char16_t c : s) {
    d += static_cast<char>(c & 0xFF);
    d += static_cast<char>(c >> 8);
  }
  d += std::string(2, '\0');
  return Indirect(id, d);
}

// Writes a record at a fresh offset; pad leaves room after it (a record read takes 144 bytes).
inline uint32_t AddRecord(std::string& f, const std::vector<Field>& fields, size_t pad = 144) {
  std::string data;
  std::vector<uint32_t> values;
  for (const Field& fd : fields) {
    if (fd.Direct) {
      values.push_back(fd.Value);
    } else {
      values.push_back(static_cast<uint32_t>(data.size()));
      data += fd.Data;
    }
  }
  uint32_t off = Alloc(f, 12 + 4 * fields.size() + data.size() + pad);
  Put32(f, off, off);
  Put32(f, off + 4, static_cast<uint32_t>(4 * fields.size() + data.size()));
  Put8(f, off + 10, static_cast<uint8_t>(fields.size()));
  for (size_t i = 0; i < fields.size(); ++i) {
    uint32_t e = off + 12 + 4 * static_cast<uint32_t>(i);
    Put8(f, e, static_cast<uint8_t>(fields[i].Id | (fields[i].Direct ? 0x80 : 0)));
    Put8(f, e + 1, values[i] & 0xFF);
    Put8(f, e + 2, (values[i] >> 8) & 0xFF);
    Put8(f, e + 3, (values[i] >> 16) & 0xFF);
  }
  f.replace(off + 12 + 4 * fields.size(), data.size(), data);
  return off;
}

// Writes text as a chain of blocks of up to 512 bytes; returns the first block (0 if empty).
inline uint32_t AddChain(std::string& f, const std::string& text,
                         std::vector<uint32_t>* blocks = nullptr) {
  uint32_t first = 0, prev = 0;
  for (size_t pos = 0; pos < text.size(); pos += 512) {
    size_t n = std::min<size_t>(512, text.size() - pos);
    uint32_t off = Alloc(f, 16 + 512);
    Put32(f, off, off);
    Put32(f, off + 4, 512);
    Put32(f, off + 8, static_cast<uint32_t>(n));
    f.replace(off + 16, n, text.substr(pos, n));
    if (prev) Put32(f, prev + 12, off);
    else first = off;
    prev = off;
    if (blocks) blocks->push_back(off);
  }
  return first;
}

inline std::shared_ptr<corvana::TDBXMemoryStream> Memory(std::string bytes) {
  return std::make_shared<corvana::TDBXMemoryStream>(std::move(bytes));
}

// The error text a call raises, or "" when it raises nothing.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace dbxtest
