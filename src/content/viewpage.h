#pragma once
// What the message view shows: the page made from a parsed message, the attachment strip, the
// captions of the details tree and the compact header above the view.
//
// The page is made by the program itself: the best text part of the message (the HTML
// alternative when there is one, else the plain text as HTML with its line breaks kept), with
// its inline images extracted beside it and every other outside reference taken out. Mail HTML
// is hostile input: SanitizeMailHtml is a small tolerant tag scanner that never fails and never
// loops, whatever it is given. The page is always written as UTF-8 and declares so.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "content/mime.h"

namespace corvana {

// One attachment of the strip, in strip order: walking from the root with children in order,
// a "message" node is an attachment and is walked into, a "multipart" node is only walked into,
// and any other node is walked into first and is then an attachment unless it is unnamed text
// (no file name of its own, a disposition other than "attachment", type text or unspecified),
// which is the body of the message.
struct TViewAttachment {
  const TMimeMsg* Part = nullptr;
  std::string FileName;    // PartFileName(false), UTF-8
  bool IsMessage = false;  // an attached message (opened as a complete .eml, save type 11)
};
std::vector<TViewAttachment> AttachmentParts(const TMimeMsg& root);

// Large icons in the strip when count * 37 + 10 < panelHeight.
bool LargeAttachmentIcons(int count, int panelHeight);

// The caption of a node of the details tree: "type/subtype", " (encoding)" unless the encoding
// is unspecified, then " - name" when the part has a file name of its own.
std::string PartCaption(const TMimeMsg& part);

// A location of the view as a local path: a file:// location is percent-decoded without its
// query and fragment; a plain path stays as it is; "" for "", for http(s) and other schemes,
// for a file:// location on another host and for a path holding a zero byte.
std::string LocationToPath(const std::string& location);

// The compact header above the view, as UTF-8: encoded words in their own charset, raw 8-bit
// header text in the ANSI code page given.
struct TViewHeader {
  std::string From, To, Cc, Subject, Date;
};
TViewHeader ViewHeaderOf(const TMimeMsg& root, int ansiCodePage);

// The name of a Windows code page as charset names are written ("windows-1252", "iso-8859-1").
std::string CodePageCharsetName(int codePage);

struct TSanitizeOptions {
  // Gives the relative file a resource reference (src, background, url(...) ...) is to point
  // to, or "" when the reference is not one of the message's own parts. May be empty.
  std::function<std::string(std::string_view url)> ResolveResource;
};

struct TSanitizeReport {
  int RemoteImagesRemoved = 0;  // elements or style rules whose http/https/ftp/"//" loads went
  int ReferencesRemoved = 0;    // every resource reference taken out (remote ones too)
  int ElementsRemoved = 0;      // scripts, frames, plugins, forms, base, meta, link
  int AttributesRemoved = 0;    // event handlers and refused links
};

// Mail HTML made safe to show: no scripts, frames, plugins, forms (their inner text stays),
// <base>, <meta>, <link>, event-handler attributes, or script/data links (data:image/* is kept);
// every resource reference that ResolveResource does not resolve and that is no data:image is
// removed. Comments and markup declarations are dropped. Never fails.
std::string SanitizeMailHtml(std::string_view html, const TSanitizeOptions& options,
                             TSanitizeReport& report);

// The charset an HTML text declares in its first bytes (<meta charset=...> or the content type
// of an http-equiv meta); "" when none.
std::string DeclaredHtmlCharset(std::string_view html);

// The decoded text of a text part as UTF-8: from the part's declared charset, else (HTML) from
// the page's own <meta> declaration, else as UTF-8 when it is valid UTF-8, else from the ANSI
// code page given.
std::string PartTextToUtf8(const TMimeMsg& part, std::string_view bytes, int ansiCodePage);

// The plain text of a message as an HTML page, as the view shows plain text (PlainTextBodyHtml,
// declared below, without flowed unwrapping).
std::string PlainTextToHtml(std::string_view text);

// The plain text of a part as HTML for a page: escaped, its white space kept (pre-wrap, the
// desktop's monospace font), flowed text (RFC 3676, with or without DelSp) unwrapped, web and
// mail addresses made links, quoted lines ('>') as nested quote blocks.
std::string PlainTextBodyHtml(std::string_view text, bool flowed, bool delsp);

// One rendering of a message's text, the same for the view's page, the merged page and pages
// of the archive: every inline text part in order (of alternatives the one with HTML), inline
// pictures in their place between them, a forwarded message (message/rfc822 not attached) as
// its header block and its text, a named text part without disposition when the message has no
// other text; HTML sanitized, plain text through PlainTextBodyHtml. The message's pictures are
// written into folder (under NamePrefix + their names, never over TakenNames). The result is a
// UTF-8 fragment for inside a page's body.
//
// A save that writes the message's files itself (the archive's pages) sets PictureFile: then
// nothing is written into folder, and a picture (shown in its place or referred to by an HTML
// part) points to the file PictureFile names, or is left out when it names none. ShowsText,
// when set, chooses the text parts outside forwarded messages (the page's own parts): of
// alternatives the one holding a chosen part is shown.
struct TRenderOptions {
  int AnsiCodePage = 1252;
  std::string NamePrefix;
  std::vector<std::string> TakenNames;
  std::function<std::string(const TMimeMsg& picture)> PictureFile;
  std::function<bool(const TMimeMsg& text)> ShowsText;
};
struct TRenderedText {
  std::string Html;
  int RemoteImagesRemoved = 0;
  std::vector<std::string> ExtractedFiles;  // full paths
  bool FromHtml = false;                    // an HTML part was shown
};
TRenderedText RenderMessageText(const TMimeMsg& root, const std::string& folder,
                                const TRenderOptions& options);

// The page the view shows for a message, written into folder (an existing folder of its own;
// the caller gives one per shown message) as "message.html". Inline images referenced by cid:
// (or by a simple Content-Location) are written beside it. The page is UTF-8: the shown part is
// converted from its declared charset, else from the ANSI code page given. Raises Exception
// when the page cannot be written.
struct TViewPage {
  std::string File;  // folder + "/message.html"
  int RemoteImagesRemoved = 0;
  std::vector<std::string> ExtractedFiles;  // inline images written (full paths)
  bool FromHtml = false;                    // the page came from an HTML part
};
TViewPage WriteViewPage(const TMimeMsg& root, const std::string& folder, int ansiCodePage);

}  // namespace corvana
