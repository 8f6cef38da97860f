#pragma once
// The command-line parser: keys typed as "-name" followed by their values as separate words.
#include <string>
#include <vector>

namespace corvana {

class TRunParams {
public:
  TRunParams() = default;
  // Parses argv[1..argc-1]; programPath is the full path of the program file.
  TRunParams(const std::vector<std::string>& args, const std::string& programPath);

  void Parse(const std::vector<std::string>& args, const std::string& programPath);
  bool HasParam(const std::string& key) const;
  std::string ParamValue(const std::string& key, int index) const;  // raises when absent
  std::string ParamText(const std::string& key) const;              // raises when absent
  int KeyCount() const { return static_cast<int>(keys_.size()); }
  // The keys given, lower case, in the order they were first typed (the empty key first).
  std::vector<std::string> KeyNames() const;

  // The values of a key (empty when absent), for listing.
  const std::vector<std::string>* Values(const std::string& key) const;

private:
  struct Key {
    std::string name;  // lower case
    std::vector<std::string> values;
  };
  void Register(const std::string& key, const std::string& value);
  Key* Find(const std::string& lowerKey);
  const Key* Find(const std::string& lowerKey) const;
  std::vector<Key> keys_;
};

}  // namespace corvana
