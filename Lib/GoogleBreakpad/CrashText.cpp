/*
 * Builds texts in fixed storage for use inside a signal handler, and local times without asking
 * for the time zone there. LocalTimeTable::Build must run beforehand, in normal context, because
 * it calls localtime_r; Format then needs only arithmetic and the stored offsets. FixedLine and
 * the two Write functions cut what does not fit and keep the result zero-terminated.
 */
#include "CrashText.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace korvane_debug {

namespace {

// Seconds east of UTC at that moment; when the conversion fails, 0 makes the time count as UTC.
long OffsetAt(std::time_t t) {
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

// Days since 1970-01-01 to year, month (1-12) and day (proleptic Gregorian).
void CivilFromDays(std::int64_t days, std::int64_t* year, unsigned* month, unsigned* day) {
  // Moves the start to 1 March of year 0, so that a leap day is the last day of its year. Day 0
  // becomes 719468: era 4, year 369 of it, day 306 of that year, which comes out as 1 January
  // 1970.
  days += 719468;
  // Eras are 400 years of 146097 days. The subtraction makes the division round down for negative
  // days too.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<std::int64_t>(yoe) + era * 400 + (*month <= 2 ? 1 : 0);
}

// Writes exactly the given number of digits with leading zeros, so 7 in two digits is "07", and
// moves p behind them.
void Put(char*& p, unsigned value, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  p += digits;
}

}  // namespace

FixedLine& FixedLine::operator<<(const char* text) {
  if (text == nullptr) text = "(null)";
  while (*text != '\0' && size_ + 1 < kCapacity) data_[size_++] = *text++;
  data_[size_] = '\0';
  return *this;
}

FixedLine& FixedLine::operator<<(std::int64_t value) {
  char digits[24];
  int n = 0;
  const bool negative = value < 0;
  // Negated as an unsigned number, because the smallest 64-bit value has no positive counterpart
  // in the signed type.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // Digits come out last first and are reversed below; the loop runs at least once so that 0 gives
  // "0".
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) digits[n++] = '-';
  char text[24];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  return *this << text;
}

void FixedLine::WriteToStderr() const {
  char line[kCapacity + 1];
  for (std::size_t i = 0; i < size_; ++i) line[i] = data_[i];
  // Put in the same buffer as the text so that both go out in one write; the extra byte in line
  // leaves room for it.
  line[size_] = '\n';
  const char* p = line;
  std::size_t left = size_ + 1;
  while (left > 0) {
    const long n = ::syscall(SYS_write, 2, p, left);
    // An interrupted write is repeated and a partial one continues where it stopped; other errors
    // end the attempt silently.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void WriteDecimal(char* text, std::size_t size, std::uint64_t value) {
  if (size == 0) return;
  for (std::size_t i = 0; i < size; ++i) text[i] = '\0';
  char digits[24];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  // Starts with the highest digit, so a short buffer loses the low ones: 1234 in three bytes gives
  // "12".
  for (std::size_t i = 0; i < n && i + 1 < size; ++i) text[i] = digits[n - 1 - i];
}

void WriteText(char* text, std::size_t size, const char* value) {
  if (size == 0) return;
  std::size_t i = 0;
  for (; value != nullptr && value[i] != '\0' && i + 1 < size; ++i) text[i] = value[i];
  for (; i < size; ++i) text[i] = '\0';
}

void LocalTimeTable::Build(std::time_t now) {
  constexpr std::time_t kDay = 86400;
  // Starting a day back also records a change of the last 24 hours.
  const std::time_t start = now - kDay;
  base_offset_ = OffsetAt(start);
  change_count_ = 0;
  long current = base_offset_;
  for (std::time_t t = start; t < now + 5 * 366 * kDay && change_count_ < kMaxChanges; t += kDay) {
    // Compares one offset per day and looks closer only when the day's end differs from the
    // current offset.
    if (OffsetAt(t + kDay) == current) continue;
    // The change lies within this day: find its first second.
    std::time_t low = t, high = t + kDay;
    // Halves the day with the old offset at low and the new one at high; 86400 seconds need at
    // most 17 rounds.
    while (high - low > 1) {
      const std::time_t mid = low + (high - low) / 2;
      (OffsetAt(mid) == current ? low : high) = mid;
    }
    current = OffsetAt(high);
    changes_[change_count_++] = Change{static_cast<std::int64_t>(high), current};
  }
  built_ = true;
}

bool LocalTimeTable::Format(std::int64_t milliseconds, char* text, std::size_t size) const {
  // The text has 23 characters, and the zero byte makes 24.
  if (!built_ || milliseconds < 0 || size < 24) return false;
  const std::int64_t utc = milliseconds / 1000;
  long offset = base_offset_;
  // Changes are stored in ascending order, so the last one not later than the moment decides.
  for (int i = 0; i < change_count_ && utc >= changes_[i].from; ++i) offset = changes_[i].offset;
  const std::int64_t local = utc + offset;
  // Rounds down for times before 1970, which a western offset can produce: local -14400 is day -1,
  // 20:00.
  const std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  const unsigned second_of_day = static_cast<unsigned>(local - days * 86400);
  std::int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  if (year < 0 || year > 9999) return false;
  char* p = text;
  Put(p, day, 2);
  *p++ = '.';
  Put(p, month, 2);
  *p++ = '.';
  Put(p, static_cast<unsigned>(year), 4);
  *p++ = ' ';
  Put(p, second_of_day / 3600, 2);
  *p++ = ':';
  Put(p, second_of_day / 60 % 60, 2);
  *p++ = ':';
  Put(p, second_of_day % 60, 2);
  *p++ = '.';
  Put(p, static_cast<unsigned>(milliseconds % 1000), 3);
  while (p < text + size) *p++ = '\0';
  return true;
}

}  // namespace korvane_debug
