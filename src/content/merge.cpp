#include "content/merge.h"

#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <exception>

#include "content/maildecode.h"
#include "content/mimesaver.h"
#include "platform/codepage.h"
#include "platform/fsio.h"
#include "platform/text.h"

namespace corvana {

namespace {

// Removes the tag that starts at pos: from its '<' through the next '>' (or to the end).
void RemoveTagAt(std::string& text, size_t pos) {
  const size_t gt = text.find('>', pos);
  text.erase(pos, gt == std::string::npos ? std::string::npos : gt - pos + 1);
}

// Removes every opening and closing tag of the given name ("html", "!doctype") from a page, so
// that the page can stand inside the body of another document.
void RemoveTagsNamed(std::string& text, std::string_view name) {
  for (const std::string& open : {"<" + std::string(name), "</" + std::string(name)}) {
    size_t from = 0;
    for (size_t pos; (pos = FindNoCase(text, open, from)) != std::string::npos;) {
      const size_t after = pos + open.size();
      const char next = after < text.size() ? text[after] : '>';
      if (next == '>' || std::isspace(static_cast<unsigned char>(next)) || next == '/') {
        RemoveTagAt(text, pos);
        from = pos;
      } else {
        from = after;
      }
    }
  }
}

bool IsTextOrUnspecified(const TMimeMsg& part) {
  return part.MimeType == mtText || part.MimeType == mtUnspecified;
}

// A saved page and the character set its text is in.
struct TMergePage {
  std::string File;
  std::string Charset;
};

// The merge's decisions for the saver: the best text part of each message, cleaned pages, and
// the names of the pages it made.
class TMergePolicy : public TDefaultMimeSavePolicy {
public:
  std::vector<TMergePage> Pages;

  bool DecodePart(const TMimeMsg& part) override { return MergeDecodePart(part); }
  void PartText(const TMimeMsg&, std::string& text) override { MergeCleanPage(text); }
  void PartSaved(const TMimeMsg& part, const std::string& fileName, bool) override {
    for (const TMergePage& p : Pages)
      if (p.File == fileName) return;
    Pages.push_back({fileName, part.Charset});
  }
};

// A saved page is UTF-8 and begins with its own charset declaration, which the merged
// document has once for all pages.
std::string PageWithoutDeclaration(std::string text) {
  static const std::string kMeta = "<meta charset=\"utf-8\">\r\n";
  if (text.rfind(kMeta, 0) == 0) text.erase(0, kMeta.size());
  return text;
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  text.clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

void DeletePages(const std::vector<TMergePage>& pages, size_t from = 0) {
  for (size_t i = from; i < pages.size(); ++i) ::unlink(pages[i].File.c_str());
}

}  // namespace

bool MergeDecodePart(const TMimeMsg& part) {
  if (part.InAttachedMessage() || !IsTextOrUnspecified(part)) return false;
  if (part.Disposition == cdAttachment) return false;
  if (part.MimeSubType != stPlain) return true;
  const TMimeMsg* parent = part.Parent;
  if (!parent || parent->MimeType != mtMultipart || parent->MimeSubType != stAlternative)
    return true;
  for (const auto& sibling : parent->Parts)
    if (sibling.get() != &part && sibling->MimeType == mtText && sibling->MimeSubType != stPlain)
      return false;
  return true;
}

void MergeCleanPage(std::string& text) {
  if (FindNoCase(text, "<html>") == std::string::npos) text.insert(0, "<html>");
  const size_t close = FindNoCase(text, "</html>");
  if (close == std::string::npos) text += "</center><hr align=\"center\" width=100><br><br></html>";
  else text.insert(close, "</center></div></p><span><hr align=\"center\" width=100><br><br>");
  for (const char* name : {"script", "style", "head"}) {
    const std::string open = std::string("<") + name;
    const std::string closing = std::string("</") + name + ">";
    for (size_t pos; (pos = FindNoCase(text, open)) != std::string::npos;) {
      const size_t end = FindNoCase(text, closing);
      if (end != std::string::npos && end >= pos) text.erase(pos, end + closing.size() - pos);
      else RemoveTagAt(text, pos);
    }
  }
  for (const char* tag : {"<body", "</body"}) {
    const size_t pos = FindNoCase(text, tag);
    if (pos != std::string::npos) RemoveTagAt(text, pos);
  }
}

TMergeResult MergeMessages(const std::vector<TMergeItem>& items, const std::string& folder,
                           IJobSink& sink, const TMergeTextReader& readText) {
  TMergeResult result;
  const int n = static_cast<int>(items.size());
  TJobProgress progress;
  progress.Caption = "Mail Merging";
  progress.Line1 = "Merging mails";
  progress.Line3Visible = false;
  progress.Visible = true;
  progress.MessagesTotal = n;
  sink.Progress(progress);

  TMergePolicy policy;
  TMimeSaveOptions options;
  options.AddMailInfo = true;
  options.TextToHtml = true;
  TMimeSaver saver(options, &policy);

  auto stop = [&](bool cancelled, std::string why) {
    DeletePages(policy.Pages);
    result.Cancelled = cancelled;
    result.Failed = !cancelled;
    result.Message = std::move(why);
    return result;
  };

  for (int k = 0; k < n; ++k) {
    if (sink.Cancel().Requested()) return stop(true, {});
    const TMergeItem& item = items[static_cast<size_t>(k)];
    try {
      TMimeMsg msg(readText(item));
      const std::string subject = msg.UndecodedFieldValue("Subject", false);
      progress.Subject = subject;
      progress.Line1 = HeaderTextToUtf8(subject);
      progress.Line2 = "Merging mail " + std::to_string(k) + " out of " + std::to_string(n);
      progress.Position = static_cast<int>((static_cast<int64_t>(k) * 1000 + n / 2) / n);
      progress.MessagesDone = k;
      sink.Progress(progress);
      const std::string page = folder + "tempmsg" + std::to_string(item.Row) + ".htm";
      ::unlink(page.c_str());
      saver.SaveAs(msg, page, stWebPreferredWithAttachments);
    } catch (const std::exception& e) {
      return stop(false, e.what());
    }
  }

  std::string document =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Merged mails</title></head>"
      "<body>\r\n";
  for (size_t i = 0; i < policy.Pages.size(); ++i) {
    if (sink.Cancel().Requested()) return stop(true, {});
    const TMergePage& page = policy.Pages[i];
    std::string bytes;
    if (!ReadWholeFile(page.File, bytes)) continue;
    ::unlink(page.File.c_str());
    std::string text = PageWithoutDeclaration(std::move(bytes));
    RemoveTagsNamed(text, "!doctype");
    RemoveTagsNamed(text, "html");
    RemoveTagsNamed(text, "body");
    document += text;
    document += "\r\n";
    ++result.Pages;
  }
  document += "</body></html>\r\n";

  const std::string target = folder + "mergedmails.htm";
  if (int err = ForceDirectories(folder); err != 0 && err != EEXIST) {
    result.Failed = true;
    result.Message = "Cannot create the folder " + folder;
    return result;
  }
  if (int err = ReplaceFileContents(target, document); err != 0) {
    result.Failed = true;
    result.Message = "Cannot write " + target + " (error " + std::to_string(err) + ")";
    return result;
  }
  result.File = target;
  progress.Position = 1000;
  progress.MessagesDone = n;
  progress.Line2 = "Merging mail " + std::to_string(n) + " out of " + std::to_string(n);
  sink.Progress(progress);
  return result;
}

}  // namespace corvana
