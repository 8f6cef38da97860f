#pragma once
// Test-only registry hives.
//
// MinimalHive() lays out, by the documented "regf" format, a hive holding its root key alone:
// a 4096-byte base block (signature, sequence numbers, version 1.3, the root cell's offset, the
// size of the bins and the XOR checksum of its first 127 double words), and one 4096-byte bin
// ("hbin") with the root key's cell ("nk", a compressed ASCII name), its security cell ("sk",
// linked to itself, an empty self-relative descriptor) and the rest of the bin as a free cell.
//
// WriteHive() then adds keys and values to it through libhivex's writer and commits the file.
#include <hivex.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace hivetest {

inline void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void Put16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

inline uint32_t HeaderChecksum(const std::string& b) {
  uint32_t sum = 0;
  for (size_t i = 0; i < 0x1FC; i += 4)
    sum ^= static_cast<uint32_t>(static_cast<unsigned char>(b[i])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[i + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[i + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[i + 3])) << 24;
  return sum;
}

inline std::string MinimalHive() {
  std::string b(0x2000, '\0');
  // Base block.
  b.replace(0, 4, "regf");
  Put32(b, 0x04, 1);       // primary sequence number
  Put32(b, 0x08, 1);       // secondary sequence number (equal: the hive was written whole)
  Put32(b, 0x14, 1);       // major version
  Put32(b, 0x18, 3);       // minor version
  Put32(b, 0x1C, 0);       // primary file
  Put32(b, 0x20, 1);       // direct memory load
  Put32(b, 0x24, 0x20);    // the root cell, from the start of the bins
  Put32(b, 0x28, 0x1000);  // size of the bins
  Put32(b, 0x2C, 1);       // clustering factor
  // The bin.
  const size_t bin = 0x1000;
  b.replace(bin, 4, "hbin");
  Put32(b, bin + 0x04, 0);       // its offset from the first bin
  Put32(b, bin + 0x08, 0x1000);  // its size
  // The root key's cell: 0x50 bytes of record and its name "ROOT", rounded to 8 bytes.
  const size_t nk = bin + 0x20, nkSize = 0x58, sk = nk + nkSize, skSize = 0x30;
  Put32(b, nk, static_cast<uint32_t>(-static_cast<int32_t>(nkSize)));  // used: negative
  b.replace(nk + 0x04, 2, "nk");
  Put16(b, nk + 0x06, 0x2C);  // root of the hive, not to be deleted, compressed name
  Put32(b, nk + 0x14, 0);     // parent
  Put32(b, nk + 0x18, 0);     // subkeys
  Put32(b, nk + 0x1C, 0);     // volatile subkeys
  Put32(b, nk + 0x20, 0xFFFFFFFF);
  Put32(b, nk + 0x24, 0xFFFFFFFF);
  Put32(b, nk + 0x28, 0);  // values
  Put32(b, nk + 0x2C, 0xFFFFFFFF);
  Put32(b, nk + 0x30, static_cast<uint32_t>(sk - bin));  // its security cell
  Put32(b, nk + 0x34, 0xFFFFFFFF);                       // no class name
  Put16(b, nk + 0x4C, 4);                                // name length
  b.replace(nk + 0x50, 4, "ROOT");
  // The security cell: linked to itself, used once, a self-relative descriptor of 20 bytes.
  Put32(b, sk, static_cast<uint32_t>(-static_cast<int32_t>(skSize)));
  b.replace(sk + 0x04, 2, "sk");
  Put32(b, sk + 0x08, static_cast<uint32_t>(sk - bin));
  Put32(b, sk + 0x0C, static_cast<uint32_t>(sk - bin));
  Put32(b, sk + 0x10, 1);
  Put32(b, sk + 0x14, 20);
  b[sk + 0x18] = 1;                 // revision
  Put16(b, sk + 0x1A, 0x8000);      // self-relative
  const size_t free = sk + skSize;  // the rest of the bin: one free cell (positive size)
  Put32(b, free, static_cast<uint32_t>(bin + 0x1000 - free));
  Put32(b, 0x1FC, HeaderChecksum(b));
  return b;
}

struct TValue {
  std::string Name;  // UTF-8; "" is the default value
  hive_type Type;
  std::string Data;  // raw bytes as the registry keeps them
};
struct TKey {
  std::string Path;  // below the root, '\' between the keys, UTF-8
  std::vector<TValue> Values;
};

// A REG_SZ or REG_EXPAND_SZ value: UTF-8 text as UTF-16LE with its terminating NUL.
inline std::string Utf16z(const std::string& utf8) {
  std::u16string w;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += static_cast<size_t>(n);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      w.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      w.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      w.push_back(static_cast<char16_t>(cp));
    }
  }
  w.push_back(u'\0');
  std::string out;
  for (char16_t c : w) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}
inline TValue Sz(const std::string& name, const std::string& utf8) {
  return {name, hive_t_REG_SZ, Utf16z(utf8)};
}
inline TValue ExpandSz(const std::string& name, const std::string& utf8) {
  return {name, hive_t_REG_EXPAND_SZ, Utf16z(utf8)};
}
inline TValue Dword(const std::string& name, uint32_t v) {
  std::string d(4, '\0');
  Put32(d, 0, v);
  return {name, hive_t_REG_DWORD, d};
}

// Writes path: the minimal hive with the keys (parents made as needed, in the order given).
inline void WriteHive(const std::string& path, const std::vector<TKey>& keys) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << MinimalHive();
  hive_h* h = hivex_open(path.c_str(), HIVEX_OPEN_WRITE);
  if (!h) throw std::runtime_error("hivex_open: " + std::string(std::strerror(errno)));
  for (const TKey& key : keys) {
    hive_node_h node = hivex_root(h);
    size_t from = 0;
    while (from <= key.Path.size()) {
      size_t end = key.Path.find('\\', from);
      if (end == std::string::npos) end = key.Path.size();
      const std::string part = key.Path.substr(from, end - from);
      if (!part.empty()) {
        hive_node_h child = hivex_node_get_child(h, node, part.c_str());
        if (!child) child = hivex_node_add_child(h, node, part.c_str());
        if (!child) throw std::runtime_error("hivex_node_add_child: " + part);
        node = child;
      }
      from = end + 1;
    }
    std::vector<hive_set_value> values;
    for (const TValue& v : key.Values)
      values.push_back({const_cast<char*>(v.Name.c_str()), v.Type, v.Data.size(),
                        const_cast<char*>(v.Data.data())});
    if (!values.empty() && hivex_node_set_values(h, node, values.size(), values.data(), 0) != 0)
      throw std::runtime_error("hivex_node_set_values: " + key.Path);
  }
  if (hivex_commit(h, nullptr, 0) != 0) throw std::runtime_error("hivex_commit");
  hivex_close(h);
}

}  // namespace hivetest
