// Reads arbitrary bytes as a binary registry hive (they are given the hive signature) and walks
// every key and value the way the identities do. Checks: nothing but ERegistryError is raised
// and the sanitizers find nothing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/registry.h"

namespace {

void Walk(const corvana::TRegKey& key, int depth) {
  if (depth > 600) std::abort();  // the reader limits nesting itself
  for (const std::string& name : key.ValueNames()) {
    key.ValueType(name);
    std::string s;
    uint32_t v;
    key.ReadStringUtf8(name, s);
    key.ReadInteger(name, v);
    key.ReadBinary(name, s);
  }
  // A name the code page cannot hold may not open again by its code-page form: no check.
  for (const std::string& name : key.SubKeyNames())
    if (corvana::TRegKey child = key.OpenKey(name)) Walk(child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() < 4 || bytes.compare(0, 4, "regf") != 0)
    bytes.replace(0, std::min<size_t>(4, bytes.size()), "regf");
  try {
    auto file = corvana::TRegistryFile::Parse(bytes, "fuzz.dat");
    Walk(file->Root(), 0);
    file->OpenKey("Identities\\x\\Software\\Microsoft\\Outlook Express\\5.0");
  } catch (const corvana::ERegistryError&) {}
  return 0;
}
