#pragma once
// Maildir folders: one Maildir (cur/, new/, tmp/) per folder, the tree as Maildir++ sub-folders
// of the folder "Maildir" of the archive root (the folder Inbox/2002 is "Maildir/.Inbox.2002/",
// each with the empty file "maildirfolder"; "Maildir/" itself is a Maildir too, as mail programs
// expect of a Maildir++ tree). Each message is written whole into tmp/ and moved into cur/ under
// a name made from the message (its store, its record, a hash of its text) with the marks of its
// record after ":2,": a later run finds a message already there by the name's part before ":"
// (which mail programs keep when they change the marks) and adds nothing. Line ends are LF.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvana {

class TCustomMessageRec;

inline constexpr const char* kMaildirTreeFolder = "Maildir";

// The Maildir++ folder of a path of folder names (store text): {"Inbox", "2002"} ->
// ".Inbox.2002"; a "." inside a name (the separator of the levels) becomes "_".
std::string MaildirFolderName(const std::vector<std::string>& ansiPath, bool fileName = false);
// The unique part of a message's file name (before ":2,"): seconds of its date, then its
// store, record and text hash, then this program:
// "1016721005.S1a2b3c4dR4f0H0123456789abcdef.corvana".
std::string MaildirBaseName(const TCustomMessageRec& record, std::string_view storeFile,
                            std::string_view text);
// The marks of a record, in the order Maildir wants them: flagged "F", forwarded "P",
// replied "R", read "S".
std::string MaildirFlags(const TCustomMessageRec& record);

// A Maildir of a Maildir++ tree, for the index: its folder name below the tree (".Inbox.2002"),
// its name as shown ("Inbox.2002") and its messages (files in cur/ and new/).
struct TMaildirFolderInfo {
  std::string Folder;
  std::string Shown;
  int64_t Messages = 0;
};
// The tree folder itself (shown as "(top)") when it holds messages, then its sub-folders, by name.
std::vector<TMaildirFolderInfo> MaildirFolders(const std::string& treeFolder);

}  // namespace corvana
