#include "shell/headlesshost.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "platform/codepage.h"
#include "shell/maincore.h"

namespace corvana {
namespace {

volatile sig_atomic_t gSignalCount = 0;

extern "C" void OnCancelSignal(int) {
  if (gSignalCount > 0) _exit(130);
  gSignalCount = 1;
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
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

// Cuts UTF-8 text to at most `columns` characters.
std::string CutColumns(const std::string& s, size_t columns) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == columns) return s.substr(0, i);
      ++count;
    }
  }
  return s;
}

size_t Columns(const std::string& s) {
  size_t count = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace

std::string TerminalText(const std::string& text) {
  std::string utf8 = ValidUtf8(text) ? text : AnsiToUtf8(text);
  std::string out;
  out.reserve(utf8.size());
  bool blank = false;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c == '\r' || c == '\n' || c == '\t') {
      if (!blank && !out.empty()) out += ' ';
      blank = true;
      continue;
    }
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

THeadlessHost::THeadlessHost(THeadlessOptions options) : FOptions(std::move(options)) {
  if (!FOptions.Out) FOptions.Out = stdout;
  if (!FOptions.Err) FOptions.Err = stderr;
  FLive = FOptions.Live < 0 ? ::isatty(::fileno(FOptions.Out)) != 0 : FOptions.Live != 0;
  if (FOptions.Width <= 0) {
    FOptions.Width = 80;
    winsize ws{};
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

void THeadlessHost::Write(FILE* f, const std::string& line) {
  EndProgress();
  std::fputs(line.c_str(), f);
  std::fputc('\n', f);
  std::fflush(f);
}

TMsgDlgBtn THeadlessHost::Ask(const std::string& text, TMsgDlgType, TMsgDlgButtons buttons) {
  if (text.rfind(kFolderListQuestionStart, 0) == 0 && (buttons & mbYes) && (buttons & mbNo))
    return FOptions.OpenFolderListInstead ? mbYes : mbNo;
  throw EHostCannotAsk("This question needs an answer and nobody can be asked: \"" +
                       TerminalText(text) + "\"");
}

void THeadlessHost::ShowMessage(const std::string& text) {
  FMessages.push_back(text);
  Write(FOptions.Err, TerminalText(text));
}

void THeadlessHost::Balloon(const std::string& title, const std::string& text) {
  Write(FOptions.Out, TerminalText(title) + ": " + TerminalText(text));
}

void THeadlessHost::Progress(const TProgressState& state) {
  if (!state.Visible) {
    EndProgress();
    return;
  }
  std::string text = TerminalText(state.Caption);
  for (const auto& [line, visible] : {std::pair{&state.Line1, state.Line1Visible},
                                      std::pair{&state.Line2, state.Line2Visible},
                                      std::pair{&state.Line3, state.Line3Visible}}) {
    std::string t = visible ? TerminalText(*line) : std::string();
    if (t.empty() || t == "---") continue;
    text += (text.empty() ? "" : " | ") + t;
  }
  const int pos = state.Position < 0 ? 0 : state.Position > 1000 ? 1000 : state.Position;
  const int64_t now = Now();
  if (FLive) {
    if (now - FLastDraw < 100 && pos < 1000) return;
    FLastDraw = now;
    const int barWidth = 20;
    const int filled = pos * barWidth / 1000;
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%% ", pos / 10);
    std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(barWidth - filled), ' ') + "] " + percent + text;
    const size_t width = static_cast<size_t>(FOptions.Width) - 1;
    line = CutColumns(line, width);
    line += std::string(width - Columns(line), ' ');
    std::fputs(("\r" + line).c_str(), FOptions.Out);
    std::fflush(FOptions.Out);
    FLineOpen = true;
    return;
  }
  if (now - FLastDraw < 1000) return;
  char percent[8];
  std::snprintf(percent, sizeof percent, "[%3d%%] ", pos / 10);
  std::string line = percent + text;
  if (line == FLastPlain) return;
  FLastDraw = now;
  FLastPlain = line;
  std::fputs((line + "\n").c_str(), FOptions.Out);
  std::fflush(FOptions.Out);
}

void THeadlessHost::EndProgress() {
  if (!FLineOpen) return;
  FLineOpen = false;
  std::fputs(("\r" + std::string(static_cast<size_t>(FOptions.Width) - 1, ' ') + "\r").c_str(),
             FOptions.Out);
  std::fflush(FOptions.Out);
  FLastDraw = INT64_MIN / 2;
}

bool THeadlessHost::CancelRequested() const { return FCancel || gSignalCount > 0; }

void THeadlessHost::SetCancelRequested(bool value) {
  FCancel = value;
  if (!value) gSignalCount = 0;
}

void THeadlessHost::ShowPage(const std::string& fileName) { FPages.push_back(fileName); }

void THeadlessHost::InstallSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnCancelSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace corvana
