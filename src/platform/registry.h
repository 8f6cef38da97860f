#pragma once
// Read-only access to the current user's part of the Windows registry, taken from a file:
// - Wine's "user.reg" ("WINE REGISTRY Version 2"; its root is HKEY_CURRENT_USER);
// - exports of the registry editor, "REGEDIT4" (ANSI text) and "Windows Registry Editor Version
//   5.00" (UTF-16LE with a byte-order mark); only keys below "HKEY_CURRENT_USER\" are taken.
// Key paths are given relative to HKEY_CURRENT_USER with '\' between the keys ("\Identities" or
// "Identities\{id}"); key and value names compare without regard to case. Subkeys are listed as
// the registry lists them (sorted without regard to case), values in file order.
//
// Names and string values come out as ANSI bytes (the program's code page); the ...Utf8 readers
// give the same text as UTF-8, without the loss of characters the code page cannot hold (for
// paths that reach the file system). Unreadable lines of a file are skipped; a file that is not
// a registry file at all raises ERegistryError.
//
// A binary registry hive (a user's "NTUSER.DAT", recognised by its "regf" signature) is read
// through libhivex; its root key is HKEY_CURRENT_USER. A damaged hive, or one whose keys or
// values cannot all be read, raises ERegistryError naming the file.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace corvana {

class ERegistryError : public Exception {
public:
  using Exception::Exception;
};

// Value types as the registry numbers them.
enum TRegDataType : uint32_t {
  rdNone = 0,
  rdString = 1,        // REG_SZ
  rdExpandString = 2,  // REG_EXPAND_SZ (environment variables left unexpanded)
  rdBinary = 3,        // REG_BINARY
  rdInteger = 4,       // REG_DWORD
  rdMultiString = 7,   // REG_MULTI_SZ
  rdQword = 11,        // REG_QWORD
};

enum class TRegFileKind { rfWineUserReg, rfRegedit4, rfRegedit5, rfHive };

class TRegistryFile;

// A key of a loaded registry file (a light handle; valid while its file lives).
class TRegKey {
public:
  TRegKey() = default;
  explicit operator bool() const { return file_ != nullptr; }

  std::string Name() const;  // the last part of its path ("" for the root)
  // Subkey under this key ("a\b" opens two levels); an invalid key when it does not exist.
  TRegKey OpenKey(std::string_view path) const;
  std::vector<std::string> SubKeyNames() const;
  std::vector<std::string> ValueNames() const;  // "" is the default value ("@")

  bool ValueExists(std::string_view name) const;
  // The value's type, rdNone when it does not exist.
  uint32_t ValueType(std::string_view name) const;
  // String and expandable-string values, up to the first NUL; false when the value is missing
  // or of another type.
  bool ReadString(std::string_view name, std::string& value) const;
  bool ReadStringUtf8(std::string_view name, std::string& value) const;
  // A DWORD value; false when missing, of another type or shorter than 4 bytes.
  bool ReadInteger(std::string_view name, uint32_t& value) const;
  // The raw data of a value of any type (strings of wide files as UTF-16LE bytes, with their
  // terminating NUL as the registry keeps them).
  bool ReadBinary(std::string_view name, std::string& value) const;

private:
  friend class TRegistryFile;
  TRegKey(const TRegistryFile* file, int node) : file_(file), node_(node) {}
  const TRegistryFile* file_ = nullptr;
  int node_ = 0;
};

class TRegistryFile {
public:
  // Reads a file; raises ERegistryError when it cannot be read or is no registry file.
  static std::shared_ptr<const TRegistryFile> Load(const std::string& fileName);
  // Parses the bytes of a file (name only for messages).
  static std::shared_ptr<const TRegistryFile> Parse(std::string_view bytes,
                                                    const std::string& fileName = "");

  TRegFileKind Kind() const { return kind_; }
  const std::string& FileName() const { return fileName_; }
  // HKEY_CURRENT_USER.
  TRegKey Root() const { return TRegKey(this, 0); }
  // A key below HKEY_CURRENT_USER, for reading; an invalid key when it does not exist.
  TRegKey OpenKey(std::string_view path) const { return Root().OpenKey(path); }

  // Internal form, shared with the reader.
  struct Value {
    std::string name;  // UTF-8
    uint32_t type = rdNone;
    std::string data;   // raw bytes
    bool wide = false;  // string data is UTF-16LE (else ANSI bytes)
  };
  struct Node {
    std::string name;                          // UTF-8
    std::map<std::string, int> children;       // folded name -> node, in the registry's order
    std::vector<Value> values;                 // in file order
    std::map<std::string, size_t> valueIndex;  // folded name -> position in values
  };

private:
  friend class TRegKey;
  TRegistryFile() = default;
  static std::shared_ptr<const TRegistryFile> LoadHive(const std::string& fileName);
  static std::shared_ptr<const TRegistryFile> ParseHive(std::string_view bytes,
                                                        const std::string& fileName);
  std::vector<Node> nodes_;
  TRegFileKind kind_ = TRegFileKind::rfWineUserReg;
  std::string fileName_;

  friend class TRegistryParser;
  friend class THiveReader;
};

// True when the bytes begin with the signature of a binary registry hive.
bool IsRegistryHive(std::string_view bytes);

}  // namespace corvana
