#include "shell/runparams.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>

#include "platform/error.h"

namespace corvana {
namespace {}  // namespace

TRunParams::TRunParams(const std::vector<std::string>& args, const std::string& programPath) {
  Parse(args, programPath);
}

TRunParams::Key* TRunParams::Find(const std::string& lowerKey) {
  for (Key& k : keys_)
    if (k.name == lowerKey) return &k;
  return nullptr;
}

const TRunParams::Key* TRunParams::Find(const std::string& lowerKey) const {
  for (const Key& k : keys_)
    if (k.name == lowerKey) return &k;
  return nullptr;
}

void TRunParams::Register(const std::string& key, const std::string& value) {
  std::string lk = LowerAscii(key);
  Key* k = Find(lk);
  if (!k) {
    keys_.push_back({lk, {value}});
    return;
  }
  for (const std::string& v : k->values)
    if (SameTextAscii(v, value)) return;
  k->values.push_back(value);
}

void TRunParams::Parse(const std::vector<std::string>& args, const std::string& programPath) {
  keys_.clear();
  std::string current;
  Register(current, "");
  std::string running;
  for (const std::string& arg : args) {
    running += arg + " ";
    // running only grows, so once it is not found in programPath no later word is skipped. With
    // the path "/opt/My App/run", a first word "My" gives "My " and is skipped.
    if (programPath.find(running) != std::string::npos) continue;
    // A leading '-' makes the word a key, so "-5" becomes the key "5" and cannot be a value.
    if (!arg.empty() && arg[0] == '-') {
      current = arg.substr(1);
      Register(current, "");
    } else {
      Register(current, TrimBlanks(arg));
    }
  }
  // Drops the "" placeholder once a real value follows: "-root /a" goes from {"", "/a"} to {"/a"}.
  // A key without values keeps {""}, so index 0 stays valid.
  for (Key& k : keys_)
    if (k.values.size() > 1 && k.values.front().empty()) k.values.erase(k.values.begin());
}

std::vector<std::string> TRunParams::KeyNames() const {
  std::vector<std::string> names;
  for (const Key& k : keys_) names.push_back(k.name);
  return names;
}

bool TRunParams::HasParam(const std::string& key) const { return Find(LowerAscii(key)) != nullptr; }

const std::vector<std::string>* TRunParams::Values(const std::string& key) const {
  const Key* k = Find(LowerAscii(key));
  return k ? &k->values : nullptr;
}

std::string TRunParams::ParamValue(const std::string& key, int index) const {
  const Key* k = Find(LowerAscii(key));
  if (!k) throw Exception("Prammeter does not exist");
  if (index < 0 || static_cast<size_t>(index) >= k->values.size())
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  return k->values[static_cast<size_t>(index)];
}

std::string TRunParams::ParamText(const std::string& key) const {
  const Key* k = Find(LowerAscii(key));
  if (!k) throw Exception("Parameter does not exist");
  std::string text;
  for (size_t i = 0; i < k->values.size(); ++i) {
    if (i) text += "\r\n";
    text += k->values[i];
  }
  return TrimBlanks(text);
}

}  // namespace corvana
