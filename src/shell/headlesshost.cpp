/*
 * Shows a job's notices, balloons and progress on a terminal and answers the few questions the
 * options cover. Text from the job passes through TerminalText before it is printed. Progress
 * either redraws one live line or prints throttled plain lines; Write clears an open live line
 * first so that other output starts on a clean row. Cancelling rests on one process-wide flag, set
 * by the signal handler or by a broken pipe, which each host's cancel token follows.
 */
#include "shell/headlesshost.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/codepage.h"
#include "shell/maincore.h"

namespace corvana {
namespace {

// Lock-free, so the signal handler may set it; every headless host's cancel token follows it.
std::atomic<bool> gSignalled{false};
// A handler that had to wait for a lock held by the very thread it interrupted would hang.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnCancelSignal(int) {
  // _exit may be called in a signal handler, unlike exit; it runs no destructors and flushes no
  // streams. A broken pipe sets the same flag, so after one the first signal already ends the
  // program here.
  if (gSignalled.load()) _exit(130);
  gSignalled.store(true);
}

bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    if (c < 0x80) n = 0;
    else if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if ((c & 0xF0) == 0xE0) n = 2;
    else if (c >= 0xF0 && c <= 0xF4) n = 3;
    else return false;
    // The last byte of the sequence, at i + n, must exist: "E2 82" at the end of the text has n =
    // 2 and size 2 and is refused.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

// The code point at s[i] (valid UTF-8) and the number of its bytes.
char32_t Decode(const std::string& s, size_t i, size_t& length) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  // A sequence cut off at the end counts as one byte, so nothing is read past the text and the
  // callers' loops still advance.
  if (i + length > s.size()) {
    length = 1;
    return c;
  }
  // The mask keeps the lead byte's payload bits, 0x0F for three bytes. E2 82 AC gives 2, then
  // 0x82, then 0x20AC.
  char32_t cp = length == 1 ? c : c & (0x7F >> length);
  for (size_t k = 1; k < length; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

// A fixed table, so the result does not depend on the process locale. Control characters would
// count as one column, so text should go through TerminalText before it is measured.
size_t Width(char32_t c) {
  // Combining marks and zero-width characters.
  if ((c >= 0x300 && c <= 0x36F) || (c >= 0x483 && c <= 0x489) || (c >= 0x591 && c <= 0x5BD) ||
      (c >= 0x610 && c <= 0x61A) || (c >= 0x64B && c <= 0x65F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
      (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200B && c <= 0x200F) ||
      (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
      (c >= 0xFE20 && c <= 0xFE2F) || c == 0xFEFF)
    return 0;
  // Wide characters: Hangul Jamo, CJK, Hangul syllables, compatibility ideographs, full-width
  // forms, emoji and the supplementary ideographic planes.
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
      (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
      (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
      (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD))
    return 2;
  return 1;
}

}  // namespace

size_t TerminalColumns(const std::string& text) {
  size_t columns = 0, length = 0;
  for (size_t i = 0; i < text.size(); i += length) columns += Width(Decode(text, i, length));
  return columns;
}

std::string CutToColumns(const std::string& text, size_t columns) {
  size_t used = 0, length = 0;
  for (size_t i = 0; i < text.size(); i += length) {
    const size_t w = Width(Decode(text, i, length));
    // A wide character that would straddle the limit is left out, so the result may be one column
    // short. Combining marks after the last character that fits are kept, as they add nothing.
    if (used + w > columns) return text.substr(0, i);
    used += w;
  }
  return text;
}

std::string TerminalText(const std::string& text) {
  // Decided for the text as a whole: a single invalid byte makes all of it be read in the ANSI
  // code page.
  std::string utf8 = ValidUtf8(text) ? text : AnsiToUtf8(text);
  std::string out;
  out.reserve(utf8.size());
  // Whether the last character handled was a blank or a break, so that a run of breaks and tabs
  // adds one blank: "a\r\n\tb" becomes "a b". Ordinary double spaces stay.
  bool blank = false;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c == '\r' || c == '\n' || c == '\t') {
      if (!blank && !out.empty()) out += ' ';
      blank = true;
      continue;
    }
    // Dropping ESC leaves the rest of an escape sequence as plain visible characters.
    if (c < 0x20 || c == 0x7F) continue;
    // C1 controls: U+0080 ... U+009F are C2 80 ... C2 9F.
    if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
      ++i;
      continue;
    }
    out += static_cast<char>(c);
    blank = c == ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  size_t first = out.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : out.substr(first);
}

THeadlessHost::THeadlessHost(THeadlessOptions options)
    : FOptions(std::move(options)), FCancel(&gSignalled) {
  if (!FOptions.Out) FOptions.Out = stdout;
  if (!FOptions.Err) FOptions.Err = stderr;
  FLive = FOptions.Live < 0 ? ::isatty(::fileno(FOptions.Out)) != 0 : FOptions.Live != 0;
  if (FOptions.Width <= 0) {
    FOptions.Width = 80;
    winsize ws{};
    // A reported width of 20 or less, including 0 for unknown, keeps the 80.
    if (FLive && ::ioctl(::fileno(FOptions.Out), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20)
      FOptions.Width = ws.ws_col;
  }
}

THeadlessHost::~THeadlessHost() { EndProgress(); }

int64_t THeadlessHost::Now() const {
  if (FOptions.Clock) return FOptions.Clock();
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A write to a pipe nobody reads any more stops the run.
static void CheckWrite(FILE* f) {
  // Must directly follow the write and flush, before another call can change errno. The stream's
  // error is cleared so that one broken pipe is not reported again by later checks.
  if (std::ferror(f) && errno == EPIPE) {
    std::clearerr(f);
    THeadlessHost::StopOnBrokenPipe();
  }
}

void THeadlessHost::Write(FILE* f, const std::string& line) {
  EndProgress();
  std::fputs(line.c_str(), f);
  std::fputc('\n', f);
  std::fflush(f);
  CheckWrite(f);
}

TMsgDlgBtn THeadlessHost::Ask(const TQuestion& question) {
  // A reply is given only if the question offers that button. Without ApplyFilter the filter
  // question is not answered "no" but throws like an unknown one.
  if (question.Kind == TQuestionKind::qkOpenFolderListInstead && (question.Buttons & mbYes) &&
      (question.Buttons & mbNo))
    return FOptions.OpenFolderListInstead ? mbYes : mbNo;
  if (question.Kind == TQuestionKind::qkApplyFilter && FOptions.ApplyFilter &&
      (question.Buttons & mbYes))
    return mbYes;
  throw EHostCannotAsk("This question needs an answer and nobody can be asked: \"" +
                       TerminalText(question.Text) + "\"");
}

void THeadlessHost::Notice(const std::string& text) {
  std::string out;
  bool gap = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = TerminalText(text.substr(start, end - start));
    if (line.empty()) {
      // An empty line is only remembered, and written once a further line follows, so leading and
      // trailing ones vanish: "A\r\n\r\n\r\nB" becomes "A\n\nB".
      gap = !out.empty();
    } else {
      if (!out.empty()) out += gap ? "\n\n" : "\n";
      out += line;
      gap = false;
    }
    // CR LF is one break; taken as two, it would put an empty line between each pair of lines.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
      ++end;
    start = end + 1;
  }
  Write(FOptions.Err, out);
}

void THeadlessHost::Balloon(const std::string& title, const std::string& text) {
  // On the terminal a cancelled run says "Cancelled" and nothing of completion (the windows
  // keep the tray's balloon of a run that ended at a cancel).
  if (FCancel.Requested() && text == "Archiving completed") return;
  if (FOptions.Quiet) return;  // the notes of a run's progress
  Write(FOptions.Out, TerminalText(title) + ": " + TerminalText(text));
}

void THeadlessHost::Progress(const TJobProgress& state) {
  if (FOptions.Quiet) return;
  if (!state.Visible) {
    EndProgress();
    return;
  }
  std::string text = TerminalText(state.Caption);
  for (const auto& [line, visible] :
       {std::pair{&state.Line1, state.Line1Visible}, std::pair{&state.Line2, state.Line2Visible},
        std::pair{&state.Line3, state.Line3Visible}}) {
    std::string t = visible ? TerminalText(*line) : std::string();
    // "---" is the placeholder of an unused line.
    if (t.empty() || t == "---") continue;
    text += (text.empty() ? "" : " | ") + t;
  }
  // The clamp keeps filled within 0 to 20; outside that range one of the two string lengths below
  // would be negative and wrap to a huge size.
  const int pos = state.Position < 0 ? 0 : state.Position > 1000 ? 1000 : state.Position;
  const int64_t now = Now();
  if (FLive) {
    // At most ten redraws a second, except that position 1000 is drawn at once so the full bar is
    // seen.
    if (now - FLastDraw < 100 && pos < 1000) return;
    FLastDraw = now;
    const int barWidth = 20;
    // Position 430 fills 8 of the 20 cells and shows 43%.
    const int filled = pos * barWidth / 1000;
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%% ", pos / 10);
    std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(barWidth - filled), ' ') + "] " + percent +
                       text;
    // One column stays free, because a full row could wrap the cursor and "\r" would then return
    // to the wrong row.
    const size_t width = static_cast<size_t>(FOptions.Width) - 1;
    line = CutToColumns(line, width);
    // The padding overwrites what a longer previous line left; the cut above keeps the difference
    // from going below zero.
    line += std::string(width - TerminalColumns(line), ' ');
    std::fputs(("\r" + line).c_str(), FOptions.Out);
    std::fflush(FOptions.Out);
    CheckWrite(FOptions.Out);
    FLineOpen = true;
    return;
  }
  if (now - FLastDraw < 1000) return;
  char percent[8];
  std::snprintf(percent, sizeof percent, "[%3d%%] ", pos / 10);
  std::string line = percent + text;
  // A repeated line does not restart the one-second wait, so the next changed line is printed
  // without delay.
  if (line == FLastPlain) return;
  FLastDraw = now;
  FLastPlain = line;
  std::fputs((line + "\n").c_str(), FOptions.Out);
  std::fflush(FOptions.Out);
  CheckWrite(FOptions.Out);
}

void THeadlessHost::EndProgress() {
  if (!FLineOpen) return;
  FLineOpen = false;
  std::fputs(("\r" + std::string(static_cast<size_t>(FOptions.Width) - 1, ' ') + "\r").c_str(),
             FOptions.Out);
  std::fflush(FOptions.Out);
  // Lets the next Progress draw at once. Half of INT64_MIN is far enough in the past, while
  // subtracting INT64_MIN itself from the clock would overflow.
  FLastDraw = INT64_MIN / 2;
}

bool THeadlessHost::Signalled() { return gSignalled.load(); }

void THeadlessHost::StopOnBrokenPipe() { gSignalled.store(true); }

void THeadlessHost::InstallSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnCancelSignal;
  sigemptyset(&sa.sa_mask);
  // System calls interrupted by the signal are restarted where possible instead of failing with
  // EINTR, so the job goes on to its next boundary.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace corvana
