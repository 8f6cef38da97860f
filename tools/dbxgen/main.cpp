// dbxgen: writes Outlook Express / MSN store files (.dbx) for tests, benchmarks and fuzzing.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbxwriter.h"

namespace fs = std::filesystem;
using namespace corvana::gen;

namespace {

// Run prints this text with std::fputs, so a bare percent sign, as in the cut:PERCENT line, is
// plain text and needs no doubling. The raw string literal keeps backslashes such as \r and \xHH
// as typed; the text may hold quotes and parentheses, but a closing parenthesis directly followed
// by a double quote would end it early. Option names are repeated by hand in the chain of
// comparisons in Run, so a new option has to be added in both places.
const char kHelp[] =
    R"(dbxgen - write Outlook Express 5+ store files (.dbx), Outlook Express or MSN form

Usage:
  dbxgen [OPTIONS] DESCRIPTION      stores described by a description file
  dbxgen [OPTIONS]                  one store from the options below

Options:
  -o, --output PATH       where to write: a file when one store is written (default
                          "store.dbx"), else a folder that receives each store under the
                          name given by its "file" key (default ".")
  --kind KIND             messages (default), folders, msn-messages, msn-folders
  --count N               generate N messages (default 0)
  --seed N                seed of everything generated (default 1); same seed, same bytes
  --size MIN[-MAX]        size of generated texts in bytes (default 600-2400)
  --thread-length N       reply chains of N messages (default 1 = no replies)
  --attach-every N        every N-th generated message has a base64 attachment
  --attach-size N         attachment size in bytes before encoding (default 4096)
  --start DATE            first date: YYYY-MM-DD[ HH:MM:SS] (UTC) or unix:SECONDS
  --interval SECONDS      time between generated messages (default 3600)
  --subject TEXT          subject prefix of generated messages (default "Test message")
  --eml FILE              add a message read from a mail file (repeatable; fields from its header)
  --folder-name NAME      folder name in the store information block
  --special-folder N      special-folder number in the store information block (0-5)
  --account-type N        account type in the store information block (default 3, mail)
  --scatter               place message blocks in a seeded random order
  --max-node-entries N    entries per index node (default 51, MSN 38)
  --in-use                set the in-use word of the header
  --compact               no zero padding after the last index node (smallest file)
  --damage SPEC           damage the output (repeatable, applied in order); SPEC is one of
                            truncate:N              cut the file to N bytes
                            loop-chain:M            last block of message M links to its first
                            loop-tree               a leaf node's child points at the top node
                            loop-tree-parent        the top node's parent points at a leaf
                            break-record:I          record I's own-offset word is wrong
                            break-node:I            tree node I's own-offset word is wrong (0 = top)
                            break-block:M[:B]       block B (default 0) of message M: wrong offset
                            block-size:M:B:V        block B of message M: size word V
                            block-used:M:B:V        block B of message M: bytes-used word V
                            record-out-of-range:I   record I's tree entry points past the end
                            root-out-of-range       header root offset past the end
                            root-at-leaf            header root offset names a leaf node
                            node-parent:I:V         tree node I's parent word set to V
                            main-entry              top node's child offset and count disagree
                            poke:OFFSET:V           write the 32-bit V at OFFSET
                            wipe-index              every index node overwritten with zeros
                            wipe-header             the file header overwritten with zeros
                            cut:PERCENT             cut the file to PERCENT % of its size
                            kind-byte:V             the kind byte (offset 4) set to V
                            wipe-root               the header's root word set to 0
                          (M, I: 0-based positions; numbers decimal or 0x hex)
  --layout                print where records, nodes and blocks were written
  -h, --help              this text

Description file: lines "key = value" in sections; "#" or ";" starts a comment line. Values are
trimmed; "..." keeps spaces; \r \n \t \\ \" \xHH are escapes (any other backslash stays as it
is). Numbers are decimal or 0x hex. Dates are "YYYY-MM-DD HH:MM:SS[.mmm]" (UTC), "unix:N" or
"filetime:N". Relative file names are relative to the description file.

  [store]            starts a store (a description may hold several)
    file = Inbox.dbx          output name (inside the -o folder)
    kind = messages           messages | folders | msn-messages | msn-folders
    seed, account-type, account-name, folder-name, special-folder, sort-column,
    sort-ascending, in-use, scatter (0/1), compact (0/1), max-node-entries, kind-byte,
    msn-kind-byte,
    auto-fields (0/1: Index = position + 1 and Size = text length when not given; default 1),
    damage = SPEC             (repeatable, as --damage)
  [generate]         appends generated messages to the current store
    count, seed, size = MIN[-MAX], thread-length, attach-every, attach-size, start, interval,
    subject, domain, account, flags (bits added to every message's Flags: 0x1 = downloaded),
    unindexed-every = N       every N-th message is left out of the index (record and text stay)
    deleted-every = N         every N-th message is deleted: out of the index, its text in
                              freed blocks (20-byte headers, data size 508)
  [message]          appends one message
    eml = FILE                raw text from a mail file; record fields from its header
    text = TEXT               raw text given inline (use \r\n)
    repeat = N                append the message N times
    index, flags, sent, lines, body-offset, sort-subject, time6, message-id, subject, text9,
    references, text11, text12, sender-name, sender-address, priority, size, received,
    receiver-names, receiver-addresses, account, msn-read (0/1)
    unindexed = 1             the index has no entry for it (record and text are written)
    deleted = 1               deleted: out of the index, its text in freed blocks
    field = ID:direct:VALUE | ID:int:VALUE | ID:text:TEXT | ID:hex:HEXBYTES | ID:offset:N
                              an extra raw field entry (id 0-127)
    no-FIELD = 1              leave FIELD out even when the mail header gave it (e.g. no-subject)
  [folder]           appends one folder record to a folder list
    id, parent, name, file, value4, text5, flags, messages, unread, special, account-type,
    value14, value15, value24, msn-text2, field = ... (as above)

Example:
  [store]
  file = Inbox.dbx
  folder-name = Inbox
  special-folder = 1
  [generate]
  count = 100
  thread-length = 5
  attach-every = 10
  [message]
  eml = mails/welcome.eml
  flags = 0x80
)";

// Prints what BuildStore recorded in the Layout. Offsets are in hex, and nodes and records are
// numbered from 0, the same counting the help gives for the positions in --damage, so a number
// printed here can be used in a SPEC.
void PrintLayout(const std::string& name, const Layout& l) {
  std::printf("%s: %u bytes, root 0x%X\n", name.c_str(), l.fileSize, l.rootOffset);
  if (l.secondRootOffset || l.visibleRootOffset)
    std::printf("  second tree 0x%X, visible tree 0x%X\n", l.secondRootOffset, l.visibleRootOffset);
  for (size_t i = 0; i < l.nodeOffsets.size(); ++i)
    std::printf("  node %zu at 0x%X\n", i, l.nodeOffsets[i]);
  // Index i names the same message in recordOffsets and blockOffsets. The second list may be
  // shorter or hold an empty entry, and the size test has to come before the indexing. With three
  // records and two block lists, record 2 gets its offset and no block part.
  for (size_t i = 0; i < l.recordOffsets.size(); ++i) {
    std::printf("  record %zu at 0x%X", i, l.recordOffsets[i]);
    if (i < l.blockOffsets.size() && !l.blockOffsets[i].empty())
      std::printf(", %zu block(s) from 0x%X", l.blockOffsets[i].size(), l.blockOffsets[i][0]);
    std::printf("\n");
  }
}

// Works in three steps: read all arguments, make the list of stores, then build and write them one
// by one. Mistakes are thrown as exceptions for main to report. An error in the third store
// therefore leaves the first two on disk, while a bad option stops the run before anything is
// written.
int Run(int argc, char** argv) {
  std::string output, description;
  // Collects the store options of the command line. It becomes the one store when no description
  // file is given; with a description, its damages are the one part of it that is used.
  StoreSpec quick;
  GenerateOptions gen;
  // Set by --count alone. Options such as --size or --subject adjust gen but produce no messages
  // without --count.
  bool generate = false, layout = false;
  std::vector<std::string> emls;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the following argument as the value and moves i past it, so the loop does not read it
    // again as an option. The value is taken as it stands, even when it starts with a dash:
    // "--subject -x" gives the subject "-x". An option at the very end of the line has no value
    // and throws.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    // Help ends the run as soon as it is reached, but arguments before it have already been
    // handled, so an unknown option to its left is still reported as an error.
    if (a == "-h" || a == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == "-o" || a == "--output") output = next();
    else if (a == "--kind") quick.options.form = ParseStoreForm(next());
    else if (a == "--count") {
      // The value goes in under the key name that a [generate] section uses, as do the other
      // generator options below.
      ApplyGenerateKey(gen, "count", next());
      generate = true;
    } else if (a == "--seed") {
      // One value feeds two seeds, that of the generated messages and that of the store. It is
      // kept in v because every call of next() consumes an argument; a second call would take the
      // option after it.
      const std::string v = next();
      ApplyGenerateKey(gen, "seed", v);
      ApplyStoreKey(quick, "seed", v);
    } else if (a == "--size") ApplyGenerateKey(gen, "size", next());
    else if (a == "--thread-length") ApplyGenerateKey(gen, "thread-length", next());
    else if (a == "--attach-every") ApplyGenerateKey(gen, "attach-every", next());
    else if (a == "--attach-size") ApplyGenerateKey(gen, "attach-size", next());
    else if (a == "--start") ApplyGenerateKey(gen, "start", next());
    else if (a == "--interval") ApplyGenerateKey(gen, "interval", next());
    else if (a == "--subject") ApplyGenerateKey(gen, "subject", next());
    else if (a == "--eml") emls.push_back(next());
    else if (a == "--folder-name") ApplyStoreKey(quick, "folder-name", next());
    else if (a == "--special-folder") ApplyStoreKey(quick, "special-folder", next());
    else if (a == "--account-type") ApplyStoreKey(quick, "account-type", next());
    else if (a == "--scatter") quick.options.scatterBlocks = true;
    else if (a == "--max-node-entries") ApplyStoreKey(quick, "max-node-entries", next());
    else if (a == "--in-use") quick.options.inUse = 1;
    else if (a == "--compact") quick.options.compact = true;
    else if (a == "--damage") ApplyStoreKey(quick, "damage", next());
    else if (a == "--layout") layout = true;
    else if (!a.empty() && a[0] == '-')
      throw std::invalid_argument("unknown option " + a + " (see --help)");
    else if (description.empty()) description = a;
    else throw std::invalid_argument("more than one description file");
  }

  std::vector<StoreSpec> stores;
  // A description supplies the whole list of stores, so --kind, --count, --eml and the like have
  // no effect beside one. The damages are appended, which places them after those a store already
  // has; since damage is applied in order, they work on the result of the description's own.
  if (!description.empty()) {
    stores = ReadDescription(description);
    // Damage options of the command line apply to every store of the description.
    for (auto& s : stores)
      s.damages.insert(s.damages.end(), quick.damages.begin(), quick.damages.end());
  } else {
    // Mail files come first and generated messages follow. With two --eml options and --count 3,
    // the mails are messages 0 and 1 and the generated ones 2 to 4, which matters for the
    // positions in --damage.
    for (const auto& e : emls) quick.messages.push_back(MessageFromRaw(ReadFileBytes(e)));
    if (generate) {
      auto g = GenerateMessages(gen);
      quick.messages.insert(quick.messages.end(), g.begin(), g.end());
    }
    // Moves quick away, so it must not be read after this. The loop over quick.damages is in the
    // other branch and does not meet the moved object.
    stores.push_back(std::move(quick));
  }
  // Can be true for a description alone, as the branch without one has just added a store.
  if (stores.empty()) throw std::invalid_argument("the description defines no store");

  // Decides whether -o names a file or a folder, see the choice of target below.
  const bool single = stores.size() == 1;
  for (auto& s : stores) {
    // A fresh Layout for each store, so no offsets of the previous one remain in what PrintLayout
    // shows.
    Layout l;
    // The complete store is built in memory before the target is opened, so an exception from
    // BuildStore does not leave a half-written file.
    const std::string bytes = BuildStore(s, &l);
    fs::path target;
    // A single store goes to its own file name without -o, or to the path given, unless that path
    // is an existing folder. For example "-o out.dbx" writes out.dbx, while "-o out" with a folder
    // out present writes into it under the store's file name. Several stores take the else branch,
    // where -o is a folder and may not exist yet.
    if (single && !(output.empty() ? false : fs::is_directory(output)))
      target = output.empty() ? fs::path(s.file) : fs::path(output);
    else target = fs::path(output.empty() ? "." : output) / s.file;
    // A bare name such as store.dbx has no parent path and needs no folder. Otherwise missing
    // folders are made, including those that come from a file key like sub/Inbox.dbx.
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    WriteFileBytes(target.string(), bytes);
    if (layout) PrintLayout(target.string(), l);
  }
  return 0;
}

}  // namespace

// Turns an exception from Run, including those of std::filesystem, into one line on standard error
// and exit status 1, so scripts can tell a failed run from a finished one.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dbxgen: %s\n", e.what());
    return 1;
  }
}
