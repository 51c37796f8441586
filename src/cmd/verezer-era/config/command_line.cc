/*
 * Gives command handlers their usage printer, yes/no prompts and shard id parsing. An OptionSet
 * hands its parser one callback for usage and one for exit, so a parse problem comes back here to
 * be printed and to end the process. ReadAnswer takes one line per prompt and remembers an overrun
 * in the reader, which turns all later answers into no.
 */
#include "cmd/verezer-era/config/command_line.h"

#include <charconv>

#include "cmd/verezer-era/config/process.h"
#include "platform/fmt/fmt.h"

namespace rivezara::cmd::verezer_era::config {

OptionSet::OptionSet(std::string name, flag::ErrorHandling handling, io::Writer& out,
                     io::Writer& err, std::string head, std::string tail, Listing listing)
    : fs_(std::move(name), handling),
      out_(out),
      head_(std::move(head)),
      tail_(std::move(tail)),
      listing_(listing) {
  fs_.SetOutput(&err);
  fs_.SetExit([](int status) { Exit(status); });
  // The callback keeps this object's address, which is why the class cannot be copied.
  fs_.SetUsage([this] { Usage(); });
}

void OptionSet::Usage() const {
  (void)out_.Write(head_);
  if (listing_ == Listing::kShown) fs_.PrintDefaults();
  if (!tail_.empty()) (void)out_.Write(tail_);
}

namespace {

// ASCII white space and the two other one-byte-wide blanks of UTF-8 text (NEL, NBSP).
size_t SpaceAt(std::string_view s, size_t i) {
  static constexpr std::string_view kAscii = " \t\n\v\f\r";
  if (kAscii.find(s[i]) != std::string_view::npos) return 1;
  if (s[i] == '\xC2' && i + 1 < s.size() && (s[i + 1] == '\x85' || s[i + 1] == '\xA0')) {
    return 2;
  }
  return 0;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty()) {
    size_t n = SpaceAt(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    size_t n = 0;
    if (SpaceAt(s, s.size() - 1) == 1) {
      n = 1;
    } else if (s.size() >= 2 && SpaceAt(s, s.size() - 2) == 2) {
      // The comparison with 2 matters: in "a z" the byte before z is a blank as well, but it gives
      // 1 and must not count.
      n = 2;
    }
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

}  // namespace

Answer ReadAnswer(AnswerReader& in) {
  Answer answer;
  if (in.overrun_) return answer;
  if (in.in_.ReadString('\n', answer.line, MaxAnswerBytes).Is(io::ErrLineTooLong)) {
    in.overrun_ = true;
    return answer;
  }
  const std::string_view t = Trim(answer.line);
  answer.yes = t.size() == 1 && (t[0] == 'y' || t[0] == 'Y');
  return answer;
}

errors::Result<uint64_t> ParseShardID(const std::string& text) {
  uint64_t id = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, id);
  // Tested first, because the check below would report it as invalid syntax.
  if (ec == std::errc::result_out_of_range) {
    return errors::Errorf("parsing {}: value out of range", fmt::Quote(text));
  }
  // A number with text behind it stops early: for 1e3, ptr rests on the e, short of end.
  if (ec != std::errc() || ptr != end) {
    return errors::Errorf("parsing {}: invalid syntax", fmt::Quote(text));
  }
  return id;
}

}  // namespace rivezara::cmd::verezer_era::config
