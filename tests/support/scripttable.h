#pragma once
// Names across scripts: one table that every writer and window of the program is checked
// against. Each row is a store written by a Windows set to a code page (the record texts in
// that page, "International" set to match), or a store whose file name is UTF-8 with accents;
// the message itself declares its charset (encoded words and the part's charset), which is
// sometimes another one than the records'. The needle is a text of the mail in another case.
#include <string>
#include <vector>

#include "dbxwriter.h"
#include "folderlist.h"

namespace corvana::test {

struct TScriptCase {
  const char* Label;
  int Charset;              // the "International" setting
  const char* StoreFile;    // UTF-8, as on this file system
  const char* FolderBytes;  // the folder's record name; null: the store opened alone
  const char* Folder;       // the folder as shown (a store alone: its file name's stem)
  const char* SenderBytes;  // record texts, in the code page of Charset
  const char* Sender;       // as shown (UTF-8)
  const char* SubjectBytes;
  const char* Subject;
  const char* Mail;    // the raw message
  const char* Needle;  // UTF-8: a word of the subject or body, in another case
};

inline const std::vector<TScriptCase>& ScriptCases() {
  static const std::vector<TScriptCase> kCases = {
      {"Cyrillic in Windows-1251", 204, "Inbox.dbx", "\xC2\xF5\xEE\xE4\xFF\xF9\xE8\xE5",
       "\xD0\x92\xD1\x85\xD0\xBE\xD0\xB4\xD1\x8F\xD1\x89\xD0\xB8\xD0\xB5",
       "\xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2",
       "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2",
       "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80",
       "From: =?windows-1251?B?yOLg7SDP5fLw7uI=?= <sender@example.com>\r\nTo: you@example.com\r\nSubject: =?windows-1251?B?z/Do4uXyIOzo8A==?=\r\n"
       "Date: Mon, 01 Mar 2004 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
       "Content-Type: text/plain; charset=windows-1251\r\n\r\n\xD2\xE5\xEA\xF1\xF2 \xEF\xE8\xF1\xFC\xEC\xE0\r\n",
       "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2 \xD0\x9C\xD0\x98\xD0\xA0"},
      {"Cyrillic in KOI8-R", 204, "Reports.dbx", "\xCE\xF2\xF7\xB8\xF2\xFB",
       "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82\xD1\x8B",
       "\xCE\xEB\xFC\xE3\xE0 \xD1\xEC\xE8\xF0\xED\xEE\xE2\xE0",
       "\xD0\x9E\xD0\xBB\xD1\x8C\xD0\xB3\xD0\xB0 \xD0\xA1\xD0\xBC\xD0\xB8\xD1\x80\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xB0",
       "\xCD\xEE\xE2\xEE\xF1\xF2\xE8", "\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8",
       "From: =?koi8-r?B?78zYx8Eg883J0s7P18E=?= <sender@example.com>\r\nTo: you@example.com\r\nSubject: =?koi8-r?B?7s/Xz9PUyQ==?=\r\n"
       "Date: Mon, 01 Mar 2004 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
       "Content-Type: text/plain; charset=koi8-r\r\n\r\n\xF3\xC5\xCB\xD2\xC5\xD4\xCE\xD9\xCA \xC4\xCF\xCB\xCC\xC1\xC4\r\n",
       "\xD0\xA1\xD0\x95\xD0\x9A\xD0\xA0\xD0\x95\xD0\xA2\xD0\x9D\xD0\xAB\xD0\x99"},
      {"Greek in Windows-1253", 161, "Inbox.dbx", "\xC5\xE9\xF3\xE5\xF1\xF7\xFC\xEC\xE5\xED\xE1",
       "\xCE\x95\xCE\xB9\xCF\x83\xCE\xB5\xCF\x81\xCF\x87\xCF\x8C\xCE\xBC\xCE\xB5\xCE\xBD\xCE\xB1",
       "\xCD\xDF\xEA\xEF\xF2 \xD0\xE1\xF0\xE1\xE4\xFC\xF0\xEF\xF5\xEB\xEF\xF2",
       "\xCE\x9D\xCE\xAF\xCE\xBA\xCE\xBF\xCF\x82 \xCE\xA0\xCE\xB1\xCF\x80\xCE\xB1\xCE\xB4\xCF\x8C\xCF\x80\xCE\xBF\xCF\x85\xCE\xBB\xCE\xBF\xCF\x82",
       "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1 \xEA\xFC\xF3\xEC\xE5",
       "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 \xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5",
       "From: =?windows-1253?B?zd/q7/Ig0OHw4eT88O/16+/y?= <sender@example.com>\r\nTo: you@example.com\r\nSubject: =?windows-1253?B?yuHr5+zd8eEg6vzz7OU=?=\r\n"
       "Date: Mon, 01 Mar 2004 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
       "Content-Type: text/plain; charset=windows-1253\r\n\r\n\xC3\xE5\xE9\xE1 \xF3\xE1\xF2\r\n",
       "\xCE\x9A\xCE\x91\xCE\x9B\xCE\x97\xCE\x9C\xCE\x88\xCE\xA1\xCE\x91"},
      {"Czech in Windows-1250", 238, "Inbox.dbx",
       "Doru\xE8"
       "en\xE1 po\x9Ata",
       "Doru\xC4\x8D"
       "en\xC3\xA1 po\xC5\xA1ta",
       "Ji\xF8\xED Nov\xE1k", "Ji\xC5\x99\xC3\xAD Nov\xC3\xA1k", "\x8Elu\x9Dou\xE8k\xFD k\xF9\xF2",
       "\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88",
       "From: =?windows-1250?B?Smn47SBOb3bhaw==?= <sender@example.com>\r\nTo: you@example.com\r\nSubject: =?windows-1250?B?jmx1nW916Gv9IGv58g==?=\r\n"
       "Date: Mon, 01 Mar 2004 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
       "Content-Type: text/plain; charset=windows-1250\r\n\r\n"
       "Dobr\xFD den\r\n",
       "\xC5\xBDLU\xC5\xA4OU\xC4\x8CK\xC3\x9D K\xC5\xAE\xC5\x87"},
      {"Japanese in Shift_JIS", 128, "Inbox.dbx",
       "\x8E\xF3\x90M\x83g\x83\x8C\x83"
       "C",
       "\xE5\x8F\x97\xE4\xBF\xA1\xE3\x83\x88\xE3\x83\xAC\xE3\x82\xA4",
       "\x8ER\x93"
       "c\x91\xBE\x98Y",
       "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E",
       "\x89\xEF\x8B"
       "c\x82\xCC\x97\\\x92\xE8\x95\\ \x82\x92\x82\x85\x82\x90\x82\x8F\x82\x92\x82\x94",
       "\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE4\xBA\x88\xE5\xAE\x9A\xE8\xA1\xA8 \xEF\xBD\x92\xEF\xBD\x85\xEF\xBD\x90\xEF\xBD\x8F\xEF\xBD\x92\xEF\xBD\x94",
       "From: =?shift_jis?B?jlKTY5G+mFk=?= <sender@example.com>\r\nTo: you@example.com\r\nSubject: =?shift_jis?B?ie+LY4LMl1yS6JVcIIKSgoWCkIKPgpKClA==?=\r\n"
       "Date: Mon, 01 Mar 2004 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
       "Content-Type: text/plain; charset=shift_jis\r\n\r\n\x96{\x95\xB6\x82\xC5\x82\xB7\r\n",
       "\xEF\xBC\xB2\xEF\xBC\xA5\xEF\xBC\xB0\xEF\xBC\xAF\xEF\xBC\xB2\xEF\xBC\xB4"},
      {"Japanese in ISO-2022-JP", 128, "Sent.dbx", "\x91\x97\x90M\x8D\xCF\x82\xDD",
       "\xE9\x80\x81\xE4\xBF\xA1\xE6\xB8\x88\xE3\x81\xBF", "\x97\xE9\x96\xD8\x89\xD4\x8Eq",
       "\xE9\x88\xB4\xE6\x9C\xA8\xE8\x8A\xB1\xE5\xAD\x90", "\x82\xA8\x92m\x82\xE7\x82\xB9",
       "\xE3\x81\x8A\xE7\x9F\xA5\xE3\x82\x89\xE3\x81\x9B",
       "From: =?iso-2022-jp?B?GyRCTmtMWjJWO1IbKEI=?= <sender@example.com>\r\nTo: you@example.com\r\nSubject: =?iso-2022-jp?B?GyRCJCpDTiRpJDsbKEI=?=\r\n"
       "Date: Mon, 01 Mar 2004 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
       "Content-Type: text/plain; charset=iso-2022-jp\r\n\r\n\x1B$B$3$s$K$A$O\x1B(B \x1B$B#w#o#r#l#d\x1B(B\r\n",
       "\xEF\xBC\xB7\xEF\xBC\xAF\xEF\xBC\xB2\xEF\xBC\xAC\xEF\xBC\xA4"},
      {"a UTF-8 file name with accents", 1,
       "Bo\xC3\xAEte de r\xC3\xA9"
       "ception.dbx",
       nullptr,
       "Bo\xC3\xAEte de r\xC3\xA9"
       "ception",
       "Jos\xE9 M\xFCller", "Jos\xC3\xA9 M\xC3\xBCller", "Caf\xE9 Club", "Caf\xC3\xA9 Club",
       "From: Jos\xE9 M\xFCller <sender@example.com>\r\nTo: you@example.com\r\nSubject: Caf\xE9 Club\r\n"
       "Date: Mon, 01 Mar 2004 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
       "Content-Type: text/plain; charset=windows-1252\r\n\r\nUn caf\xE9\r\n",
       "CAF\xC3\x89 CLUB"},
      // The file name is no record text: it stays as it is under a page that cannot hold it.
      {"a UTF-8 file name with accents under Windows-1251", 204, "Fr\xC3\xBCnde Caf\xC3\xA9.dbx",
       nullptr, "Fr\xC3\xBCnde Caf\xC3\xA9", "\xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2",
       "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2",
       "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80",
       "From: =?windows-1251?B?yOLg7SDP5fLw7uI=?= <sender@example.com>\r\nTo: you@example.com\r\nSubject: =?windows-1251?B?z/Do4uXyIOzo8A==?=\r\n"
       "Date: Mon, 01 Mar 2004 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
       "Content-Type: text/plain; charset=windows-1251\r\n\r\n\xD2\xE5\xEA\xF1\xF2 \xEF\xE8\xF1\xFC\xEC\xE0\r\n",
       "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2 \xD0\x9C\xD0\x98\xD0\xA0"},
  };
  return kCases;
}

// Writes the row's stores into dir and returns what to open: the folder list (a folder list
// with "Local Folders" and the row's folder) or the store alone. The message was sent and
// received on 2004-03-01 10:00 UTC.
inline std::string WriteScriptStores(const std::string& dir, const TScriptCase& c) {
  gen::Message m;
  m.text = c.Mail;
  m.subject = c.SubjectBytes;
  m.senderName = c.SenderBytes;
  m.senderAddress = "sender@example.com";
  m.receiverNames = "you";
  m.receiverAddresses = "you@example.com";
  m.sentTime = m.receivedTime = gen::FileTimeFromUtc(2004, 3, 1, 10, 0, 0);
  m.flags = gen::kMsgFlagRead | 1u;  // read, and downloaded (its text is in the store)
  gen::StoreOptions options;
  options.folderName = c.FolderBytes ? c.FolderBytes : "";
  gen::WriteFileBytes(dir + "/" + c.StoreFile, gen::BuildMessageStore({m}, options));
  if (!c.FolderBytes) return dir + "/" + c.StoreFile;
  WriteFolderList(dir + "/Folders.dbx",
                  {{1, 0, "Local Folders", nullptr, 0}, {2, 1, c.FolderBytes, c.StoreFile, 1}});
  return dir + "/Folders.dbx";
}

// The settings file of a data folder with that "International" choice.
inline void WriteCharsetSettings(const std::string& dataFolder, const std::string& iniName,
                                 int charset) {
  gen::WriteFileBytes(dataFolder + "/" + iniName,
                      "[Settings]\r\nCharset=" + std::to_string(charset) + "\r\n");
}

}  // namespace corvana::test
