// Binary registry hives ("NTUSER.DAT") read through libhivex into the key tree of
// TRegistryFile, so that a hive answers the same lookups as a text registry file.
#include <errno.h>
#include <hivex.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/fsio.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace corvana {

// The first four bytes decide, so a text registry file or a shorter input gives false. The rest of
// the hive is not checked here; damage shows up later, when libhivex opens or walks it.
bool IsRegistryHive(std::string_view bytes) {
  return bytes.size() >= 4 && bytes.substr(0, 4) == "regf";
}

// Walks one open hive and copies it into a new TRegistryFile. It borrows both the handle and the
// name, so both must outlive the reader, and since dataRead_ is never reset, one reader serves one
// Read call.
class THiveReader {
public:
  // The limit on value data grows with the file: a hive of 1 MiB may yield 16 + 1 = 17 MiB. When
  // the size is unknown the caller passes 0, which leaves 1 MiB.
  THiveReader(hive_h* hive, const std::string& name, size_t fileSize)
      : hive_(hive), name_(name), dataLimit_(16 * fileSize + (1u << 20)) {}

  // Walks the keys depth first with a stack of its own, so that deep nesting costs heap and not
  // call stack. A child gets its place in nodes_ when it is found, and its values and subkeys are
  // read when it is popped.
  std::shared_ptr<const TRegistryFile> Read() {
    std::shared_ptr<TRegistryFile> file(new TRegistryFile());
    file->fileName_ = name_;
    file->kind_ = TRegFileKind::rfHive;
    file->nodes_.push_back(TRegistryFile::Node{});  // the hive's root: HKEY_CURRENT_USER
    const hive_node_h root = hivex_root(hive_);
    if (root == 0) Damaged("it has no root key");
    struct TItem {
      hive_node_h Hive;
      int Node;
      int Depth;
      std::string Path;
    };
    std::vector<TItem> stack{{root, 0, 0, ""}};
    // The root is entered beforehand, so a subkey list that points back to it is caught like any
    // other repeat.
    std::unordered_set<hive_node_h> seen{root};
    while (!stack.empty()) {
      TItem item = std::move(stack.back());
      stack.pop_back();
      ReadValues(*file, item.Hive, item.Node, item.Path);
      hive_node_h* children = hivex_node_children(hive_, item.Hive);
      if (!children) Damaged("the subkeys of \"" + item.Path + "\" cannot be read");
      std::vector<hive_node_h> list;
      // libhivex ends the array with a zero handle and leaves freeing it to the caller; the copy
      // lets it be freed before a later error can throw.
      for (size_t i = 0; children[i]; ++i) list.push_back(children[i]);
      ::free(children);
      for (hive_node_h child : list) {
        // Every key has one parent: a key listed twice (or a loop) is no hive Windows wrote.
        if (!seen.insert(child).second)
          Damaged("a key below \"" + item.Path + "\" is listed more than once");
        // The root has depth 0, so a key at depth 512 is still read and one at 513 raises the
        // error.
        if (item.Depth + 1 > kMaxDepth) Damaged("its keys nest too deep");
        char* raw = hivex_node_name(hive_, child);
        if (!raw) Damaged("a key name below \"" + item.Path + "\" cannot be read");
        std::string childName(raw);
        ::free(raw);
        // A name no key path can reach (empty, or holding the path delimiter) is left out, as
        // the text files cannot hold one either.
        if (childName.empty() || childName.find('\\') != std::string::npos) continue;
        // This reference points into nodes_, and the push_back below may move that storage. It
        // must be used up before then and fetched again for the next child.
        auto& siblings = file->nodes_[static_cast<size_t>(item.Node)].children;
        std::string folded = UpperAscii(childName);
        if (siblings.count(folded)) continue;  // the first of two keys of one name is read
        // The index is the size before the push, so it names the node appended a few lines below;
        // nothing may be added to nodes_ in between.
        const int index = static_cast<int>(file->nodes_.size());
        siblings.emplace(std::move(folded), index);
        TRegistryFile::Node node;
        node.name = childName;
        file->nodes_.push_back(std::move(node));
        stack.push_back({child, index, item.Depth + 1,
                         item.Path.empty() ? childName : item.Path + "\\" + childName});
      }
    }
    return file;
  }

private:
  static constexpr int kMaxDepth = 512;

  [[noreturn]] void Damaged(const std::string& why) const {
    throw ERegistryError("The registry hive \"" + name_ + "\" is damaged: " + why);
  }

  // Fills the values of one node. Names are indexed in upper case, and of two values whose names
  // differ just in ASCII case the first one stays.
  void ReadValues(TRegistryFile& file, hive_node_h key, int node, const std::string& path) {
    hive_value_h* values = hivex_node_values(hive_, key);
    if (!values) Damaged("the values of \"" + path + "\" cannot be read");
    std::vector<hive_value_h> list;
    for (size_t i = 0; values[i]; ++i) list.push_back(values[i]);
    ::free(values);
    for (hive_value_h v : list) {
      char* rawName = hivex_value_key(hive_, v);
      if (!rawName) Damaged("a value name of \"" + path + "\" cannot be read");
      TRegistryFile::Value value;
      value.name = rawName;
      ::free(rawName);
      hive_type type = hive_t_REG_NONE;
      size_t length = 0;
      char* data = hivex_value_value(hive_, v, &type, &length);
      if (!data) Damaged("the value \"" + value.name + "\" of \"" + path + "\" cannot be read");
      // The length is passed along because value data may hold zero bytes.
      value.data.assign(data, length);
      ::free(data);
      // The sum runs over the whole hive and includes values dropped as duplicates, so many
      // entries that share the same data in a small file still reach the limit.
      dataRead_ += length;
      if (dataRead_ > dataLimit_) Damaged("its values hold more data than the file");
      value.type = static_cast<uint32_t>(type);
      value.wide = true;  // a hive keeps its strings as UTF-16LE
      auto& n = file.nodes_[static_cast<size_t>(node)];
      // The index entry takes the position the value is about to get, so values must be appended
      // exactly when the name was new.
      auto [it, added] = n.valueIndex.emplace(UpperAscii(value.name), n.values.size());
      if (added) n.values.push_back(std::move(value));
    }
  }

  hive_h* hive_;
  // A reference, not a copy: the string given to the constructor has to live as long as the
  // reader.
  const std::string& name_;
  size_t dataLimit_;
  size_t dataRead_ = 0;
};

std::shared_ptr<const TRegistryFile> TRegistryFile::LoadHive(const std::string& fileName) {
  hive_h* hive = hivex_open(fileName.c_str(), 0);
  if (!hive) {
    // Saved at once, since building the message may change errno.
    const int err = errno;
    if (err == ENOENT || err == EACCES || err == EPERM)
      throw ERegistryError("The registry file \"" + fileName + "\" cannot be read");
    throw ERegistryError("The registry hive \"" + fileName +
                         "\" is damaged: libhivex cannot open it (" + std::strerror(err) + ")");
  }
  // Closes the handle on return and when Read throws. It is declared before the reader, so the
  // reader is destroyed first.
  struct TCloser {
    hive_h* Hive;
    ~TCloser() { hivex_close(Hive); }
  } closer{hive};
  std::error_code ec;
  const auto size = std::filesystem::file_size(fileName, ec);
  THiveReader reader(hive, fileName, ec ? 0 : static_cast<size_t>(size));
  return reader.Read();
}

std::shared_ptr<const TRegistryFile> TRegistryFile::ParseHive(std::string_view bytes,
                                                              const std::string& fileName) {
  // libhivex reads files only: the bytes go to a private temporary file first.
  const char* tmp = ::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/corvana-hive-XXXXXX";
  // mkstemp writes the real name over the X's, so pattern holds the path of the created file from
  // here on. The remover below copies it after that.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw ERegistryError("The registry hive \"" + fileName + "\" cannot be read");
  struct TRemover {
    std::string Path;
    ~TRemover() { ::unlink(Path.c_str()); }
  } remover{pattern};
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from done; an interrupted call is
    // simply repeated.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      throw ERegistryError("The registry hive \"" + fileName + "\" cannot be read");
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  try {
    auto file = LoadHive(pattern);
    // The object was created non-const in THiveReader::Read, so the cast is allowed. Without this
    // step the file would carry the temporary name.
    const_cast<TRegistryFile&>(*file).fileName_ = fileName;
    return file;
  } catch (const ERegistryError& e) {
    // The message names the given file, not the temporary one.
    std::string text = e.what();
    for (size_t at; (at = text.find(pattern)) != std::string::npos;)
      text.replace(at, pattern.size(), fileName);
    throw ERegistryError(text);
  }
}

}  // namespace corvana
