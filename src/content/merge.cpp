#include "content/merge.h"

#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <exception>

#include "content/maildecode.h"
#include "content/mimesaver.h"
#include "content/viewpage.h"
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

// Unspecified counts as text because a message without a Content-Type field is classified that
// way.
bool IsTextOrUnspecified(const TMimeMsg& part) {
  return part.MimeType == mtText || part.MimeType == mtUnspecified;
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

  // The pictures written for the pages; they go again when the merge does not end well.
  std::vector<std::string> pictures;
  auto stop = [&](bool cancelled, std::string why) {
    for (const std::string& file : pictures) ::unlink(file.c_str());
    result.Cancelled = cancelled;
    result.Failed = !cancelled;
    result.Message = std::move(why);
    result.Pages = 0;
    return result;
  };
  if (int err = ForceDirectories(folder); err != 0 && err != EEXIST) {
    result.Failed = true;
    result.Message = "Cannot create the folder " + folder;
    return result;
  }

  // Each message as the view shows it (the same sanitized rendering of all its texts), after
  // its mail-information table and closed by a centred rule; one UTF-8 document.
  std::string document =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Merged mails</title></head>"
      "<body>\r\n";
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
      TRenderOptions options;
      options.AnsiCodePage = AnsiCodePage();
      options.NamePrefix = "m" + std::to_string(item.Row) + "-";
      options.TakenNames = {"mergedmails.htm"};
      TRenderedText text = RenderMessageText(msg, folder, options);
      pictures.insert(pictures.end(), text.ExtractedFiles.begin(), text.ExtractedFiles.end());
      if (text.Html.empty()) continue;  // no text of its own (an attachment only)
      document += msg.MailInfoHtml();
      document += text.Html;
      document += "<hr align=\"center\" width=100><br><br>\r\n";
      ++result.Pages;
    } catch (const std::exception& e) {
      return stop(false, e.what());
    }
  }
  if (sink.Cancel().Requested()) return stop(true, {});
  document += "</body></html>\r\n";

  const std::string target = folder + "mergedmails.htm";
  if (int err = ReplaceFileContents(target, document); err != 0) {
    stop(false, {});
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
