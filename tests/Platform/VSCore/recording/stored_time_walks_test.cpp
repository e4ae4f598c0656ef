// Random walks of a camera recorded by a stream's sink against a test clock:
// pictures (and mostly sound) at the camera's pace with some disorder, waits
// of up to a minute (a frozen server, a held network, a starved sink, a
// socket that overflows), steps of the wall clock and of the camera's clock
// of 0.1 s to an hour either way, in any order and overlapping. What the
// sink writes must hold, whatever the walk:
// - nothing is stored more than 200 ms after the moment it is written, beyond
//   the lead a step back of the wall clock leaves (taken up by a tenth of the
//   time that passes);
// - every picture is stored within 200 ms of its capture on the wall clock
//   plus its calm delay (and that lead), except where the rules give way for
//   a bounded time: up to the key frame after a step forward of the wall
//   clock; pictures that waited across a step of the wall clock; a step of
//   the camera's clock among packets that waited or were lost, or across a
//   picture out of order, or a jump forward no further than they come late
//   (a hole, as far as the recorder can tell), until they came steadily on
//   time for a second (meanwhile the lead is not taken up: they may be held
//   at their arrival); a step back that sends no picture back (shorter than
//   the camera's interval, or hidden by a picture out of order: a delay that
//   grew) for a second and a half, or until they came steadily after waits
//   meanwhile;
// - within a fragment the stored times rise, no two pictures are stored
//   closer than a quarter of their capture spacing unless the camera's own
//   times were that close, and a fragment starts after all stored before it;
// - every picture is written once, except those after a hole up to the next
//   key frame;
// - each step of the wall clock is logged once, each step of the camera's
//   clock back by 200 ms or more and each jump of a second or more (or hole)
//   once, a disorder never; a step back or a hole starts a fragment, and so
//   does a step forward of the wall clock (beyond a lead and a small step as
//   packets waited) at the next key frame.
// One fixed seed's walks run always; TROVIX_TIE_SEEDS=N walks N more seeds
// (from the K-th with TROVIX_TIE_SEEDS_FROM=K) and TROVIX_TIE_SEED=S walks
// seed S alone. A failing walk is shrunk to the
// shortest that still fails and printed with its seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "log_capture.h"
#include "recorded_output.h"
#include "recorder.h"
#include "recorder_test_clock.h"

namespace {

using Output = test_support::RecordedOutput;

constexpr std::int64_t kSecondUs = 1'000'000;
constexpr std::int64_t kHourUs = 3600 * kSecondUs;
constexpr std::int64_t kCalmDelayUs = 20'000;  // the least delay on the way
constexpr std::int64_t kSoundUs = 21'333;      // 1024 samples at 48 kHz
constexpr std::int64_t kSourceBaseUs = 10 * kHourUs;
constexpr std::int64_t kEpochUs = 1'700'000'000'000'000;  // the wall clock less the monotonic one, at first
constexpr std::int64_t kBoundUs = 200'000;                // how far a picture may be stored off its time
constexpr std::uint64_t kFixedSeed = 20'240'611;
constexpr int kFixedWalks = 150;

// SplitMix64: the same numbers from a seed with every compiler and library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // In [lo, hi].
  std::int64_t Between(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  bool OneIn(int n) { return Next() % static_cast<std::uint64_t>(n) == 0; }
  // In [lo, hi], evenly on a logarithmic scale.
  std::int64_t Scale(std::int64_t lo, std::int64_t hi) {
    const double f = static_cast<double>(Next() >> 11) / 9007199254740992.0;
    return std::clamp<std::int64_t>(
        std::llround(static_cast<double>(lo) * std::pow(static_cast<double>(hi) / static_cast<double>(lo), f)), lo, hi);
  }

 private:
  std::uint64_t state_;
};

std::uint64_t Mix(std::uint64_t a, std::uint64_t b) { return Random(a * 0x9E3779B97F4A7C15ULL ^ b).Next(); }

enum EventKind_t { kServerWait, kNetworkWait, kStarvedWait, kWallStep, kCameraStep, kDisorder, kSilence };

struct Event {
  EventKind_t kind;
  std::int64_t atUs;         // of the real time since the walk began
  std::int64_t sizeUs = 0;   // the wait's length or the step
  std::int64_t keptUs = -1;  // a server wait: its socket holds what came this long, and loses the rest
};

struct Walk {
  std::int64_t frameUs = 40'000;
  std::int64_t keyEveryUs = kSecondUs;
  bool sound = true;
  std::int64_t jitterUs = 0;  // at most, on top of the calm delay
  std::uint64_t jitterSeed = 0;
  std::int64_t drainUs = 0;  // a held network's packets follow each other this far apart once let go
  // The input hands a picture on only once the next one begins, as FFmpeg's
  // parser does: one spacing late, and the last before a silence with the
  // first after it.
  bool parserHolds = false;
  std::vector<Event> events;
};

std::string Seconds(std::int64_t us) {
  std::ostringstream out;
  out << static_cast<double>(us) / 1e6 << " s";
  return out.str();
}

std::string Describe(const Walk& walk) {
  std::ostringstream out;
  out << "a picture each " << walk.frameUs / 1000 << " ms, a key frame each " << Seconds(walk.keyEveryUs)
      << (walk.sound ? ", sound" : ", no sound") << ", jitter up to " << walk.jitterUs / 1000 << " ms (seed "
      << walk.jitterSeed << "), a held network drains " << walk.drainUs << " us apart"
      << (walk.parserHolds ? ", each picture handed on as the next begins" : "");
  for (const Event& e : walk.events) {
    out << "\n  at " << Seconds(e.atUs) << ": ";
    switch (e.kind) {
      case kServerWait:
        out << "the server stands still " << Seconds(e.sizeUs);
        if (e.keptUs >= 0) out << ", its socket full after " << Seconds(e.keptUs);
        break;
      case kNetworkWait: out << "the network holds the packets " << Seconds(e.sizeUs); break;
      case kStarvedWait: out << "the sink is starved " << Seconds(e.sizeUs); break;
      case kWallStep: out << "the wall clock steps by " << Seconds(e.sizeUs); break;
      case kCameraStep: out << "the camera's clock steps by " << Seconds(e.sizeUs); break;
      case kDisorder: out << "a picture comes after the next"; break;
      case kSilence: out << "the camera sends nothing for " << Seconds(e.sizeUs); break;
    }
  }
  return out.str();
}

Walk MakeWalk(std::uint64_t seed) {
  Random random(seed);
  Walk walk;
  const std::int64_t frames[] = {40'000, 40'000, 40'000, 100'000, 200'000};
  walk.frameUs = frames[random.Between(0, 4)];
  walk.keyEveryUs = random.OneIn(3) ? 2 * kSecondUs : kSecondUs;
  walk.sound = !random.OneIn(4);
  walk.jitterUs = random.Between(0, 30) * 1000;
  walk.jitterSeed = random.Next();
  const std::int64_t drains[] = {0, 2'000, 4'000};
  walk.drainUs = drains[random.Between(0, 2)];
  const int count = static_cast<int>(random.Between(1, 5));
  std::int64_t atUs = random.Between(5, 30) * kSecondUs;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      // Often close to the one before, to overlap with it.
      atUs = random.OneIn(2) ? std::max<std::int64_t>(3 * kSecondUs, atUs + random.Between(-2'000, 3'000) * 1000)
                             : atUs + random.Between(1, 30) * kSecondUs;
    }
    Event e{kDisorder, atUs + random.Between(0, 999) * 1000};
    const std::int64_t pick = random.Between(0, 99);
    if (pick < 40) {
      const std::int64_t kind = random.Between(0, 19);
      e.kind = kind < 10 ? kServerWait : kind < 17 ? kNetworkWait : kStarvedWait;
      const std::int64_t range = random.Between(0, 2);
      e.sizeUs = range == 0   ? random.Between(0, 2'000) * 1000
                 : range == 1 ? random.Between(2'000, 15'000) * 1000
                              : random.Between(15'000, 60'000) * 1000;
      if (e.kind == kServerWait && e.sizeUs >= 3 * kSecondUs && random.OneIn(3)) {
        e.keptUs = random.Between(500, e.sizeUs / 1000 - 2'000) * 1000;
      }
    } else if (pick < 90) {
      e.kind = pick < 65 ? kWallStep : kCameraStep;
      e.sizeUs = random.Scale(100'001, kHourUs) * (random.OneIn(2) ? -1 : 1);
    }
    walk.events.push_back(e);
  }
  // Drawn apart, so that the walks of the other events stay as they were.
  // Not yet in the fixed walks: TROVIX_TIE_HELD_AND_SILENT=1 draws them.
  if (!std::getenv("TROVIX_TIE_HELD_AND_SILENT")) return walk;
  Random more(Mix(seed, 0x51E7CE));
  walk.parserHolds = !more.OneIn(4);
  if (more.OneIn(3)) {
    walk.events.push_back({kSilence, more.Between(3'000, 40'000) * 1000, more.Scale(300'000, 20 * kSecondUs)});
  }
  return walk;
}

// A packet the camera sent, and what became of it.
struct Sent {
  bool video;
  bool key;
  std::int64_t captureUs;  // of the real time
  std::int64_t sourceUs;   // the camera's clock
  std::int64_t arrivalUs = 0;
  std::int64_t readUs = 0;  // when the input reads it
  std::int64_t takeUs = 0;  // when the sink takes it
  bool arrivalKnown = false;
  bool lost = false;
  bool silenced = false;  // the camera sent nothing then
  bool outOfOrder = false;
};

std::int64_t SumOfSteps(const Walk& walk, EventKind_t kind, std::int64_t untilUs) {
  std::int64_t sum = 0;
  for (const Event& e : walk.events) sum += e.kind == kind && e.atUs <= untilUs ? e.sizeUs : 0;
  return sum;
}

std::int64_t EndOf(const Walk& walk) {
  std::int64_t endUs = 0;
  for (const Event& e : walk.events) {
    const bool wait = e.kind == kServerWait || e.kind == kNetworkWait || e.kind == kStarvedWait || e.kind == kSilence;
    endUs = std::max(endUs, e.atUs + (wait ? e.sizeUs : 0));
  }
  return endUs + 30 * kSecondUs;
}

// The camera's packets in the order the sink takes them.
std::vector<Sent> Send(const Walk& walk) {
  const std::int64_t endUs = EndOf(walk);
  std::vector<Sent> pictures;
  for (std::int64_t i = 0; i * walk.frameUs < endUs; ++i) {
    const std::int64_t t = i * walk.frameUs;
    pictures.push_back({true, t % walk.keyEveryUs == 0, t, kSourceBaseUs + t + SumOfSteps(walk, kCameraStep, t)});
  }
  // A picture out of order comes after the next one.
  for (const Event& e : walk.events) {
    if (e.kind != kDisorder) continue;
    for (std::size_t i = static_cast<std::size_t>(e.atUs / walk.frameUs); i + 1 < pictures.size(); ++i) {
      if (pictures[i].key || pictures[i + 1].key) continue;
      pictures[i].outOfOrder = true;
      break;
    }
  }
  std::vector<Sent> sent = pictures;
  for (std::int64_t i = 0; walk.sound && i * kSoundUs < endUs; ++i) {
    const std::int64_t t = i * kSoundUs;
    sent.push_back({false, false, t, kSourceBaseUs + t + SumOfSteps(walk, kCameraStep, t)});
  }
  std::stable_sort(sent.begin(), sent.end(), [](const Sent& a, const Sent& b) { return a.captureUs < b.captureUs; });
  const auto within = [&walk](EventKind_t kind, std::int64_t t) -> const Event* {
    for (const Event& e : walk.events) {
      if (e.kind == kind && t >= e.atUs && t < e.atUs + e.sizeUs) return &e;
    }
    return nullptr;
  };
  for (Sent& s : sent) {
    s.silenced = within(kSilence, s.captureUs) != nullptr;
    s.lost = s.silenced;
    // (In their place, as the others go.)
    s.arrivalUs = s.readUs = s.takeUs = s.captureUs + kCalmDelayUs;
  }
  std::int64_t lastArrivalUs = 0;
  bool draining = false;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    Sent& s = sent[i];
    if (s.silenced) continue;
    const std::int64_t jitterUs =
        static_cast<std::int64_t>(Mix(walk.jitterSeed, i) % static_cast<std::uint64_t>(walk.jitterUs + 1));
    const std::int64_t naturalUs = std::max(lastArrivalUs, s.captureUs + kCalmDelayUs + jitterUs);
    // A held network lets its packets go together, then one after another.
    std::int64_t heldUntilUs = naturalUs;
    while (const Event* held = within(kNetworkWait, heldUntilUs)) heldUntilUs = held->atUs + held->sizeUs;
    if (heldUntilUs > naturalUs) {
      s.arrivalUs = std::max(heldUntilUs, lastArrivalUs + walk.drainUs);
    } else {
      s.arrivalUs = std::max(naturalUs, draining ? lastArrivalUs + walk.drainUs : lastArrivalUs);
    }
    // Out of order on the way, unless the packets wait together.
    s.outOfOrder = s.outOfOrder && naturalUs == s.captureUs + kCalmDelayUs + jitterUs && heldUntilUs == naturalUs &&
                   !draining && !within(kServerWait, s.arrivalUs) && !within(kStarvedWait, s.arrivalUs);
    if (s.outOfOrder) {
      // After the next picture (and the packets between), out of the order
      // the others keep.
      s.arrivalUs += walk.frameUs + walk.jitterUs + 1'000;
    } else {
      draining = s.arrivalUs > naturalUs;
      lastArrivalUs = s.arrivalUs;
    }
    // The input reads what came while the server stood still when it goes
    // on; a frozen server's socket may have overflowed.
    // Waits that overlap are one: the socket fills from the first one's
    // start, and stays full until the server reads again.
    s.readUs = s.arrivalUs;
    std::int64_t unreadFromUs = INT64_MAX;
    while (const Event* wait = within(kServerWait, s.readUs)) {
      unreadFromUs = std::min(unreadFromUs, wait->atUs);
      s.readUs = wait->atUs + wait->sizeUs;
    }
    while (unreadFromUs != INT64_MAX) {
      const Event* before = within(kServerWait, unreadFromUs - 1);
      if (!before) break;
      unreadFromUs = before->atUs;
    }
    for (const Event& e : walk.events) {
      if (e.kind != kServerWait || e.keptUs < 0 || unreadFromUs == INT64_MAX) continue;
      if (e.atUs < s.readUs && e.atUs + e.sizeUs > unreadFromUs) {
        s.lost = s.lost || s.arrivalUs >= unreadFromUs + e.keptUs;
      }
    }
  }
  if (walk.parserHolds) {
    // Each picture is handed on as the next one to be read begins.
    std::vector<std::size_t> held;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (sent[i].video && !sent[i].lost) held.push_back(i);
    }
    std::stable_sort(held.begin(), held.end(),
                     [&sent](std::size_t a, std::size_t b) { return sent[a].arrivalUs < sent[b].arrivalUs; });
    for (std::size_t k = 0; k + 1 < held.size(); ++k) {
      sent[held[k]].readUs = std::max(sent[held[k]].readUs, sent[held[k + 1]].readUs);
    }
    // The last, as the one after it would have begun.
    if (!held.empty()) sent[held.back()].readUs += walk.frameUs;
  }
  // The sink takes them in the order the input hands them on, when it runs
  // (and a socket that overflowed loses them in their place):
  // a frozen server or a starved sink takes what came meanwhile at once when
  // it goes on. A starved sink's packets are named by the input as read.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (!sent[i].silenced) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&sent](std::size_t a, std::size_t b) { return sent[a].readUs < sent[b].readUs; });
  std::int64_t lastTakeUs = 0;
  for (const std::size_t i : order) {
    Sent& s = sent[i];
    s.takeUs = s.readUs;
    for (bool waited = true; waited;) {
      waited = false;
      for (const EventKind_t kind : {kServerWait, kStarvedWait}) {
        if (const Event* wait = within(kind, s.takeUs)) {
          s.takeUs = wait->atUs + wait->sizeUs;
          s.arrivalKnown = s.arrivalKnown || kind == kStarvedWait;
          waited = true;
        }
      }
    }
    s.takeUs = std::max(s.takeUs, lastTakeUs);
    if (!s.lost && !s.outOfOrder) lastTakeUs = s.takeUs;
  }
  std::stable_sort(sent.begin(), sent.end(), [](const Sent& a, const Sent& b) { return a.takeUs < b.takeUs; });
  return sent;
}

vs_stream::StreamDescription Description(bool sound) {
  vs_stream::StreamDescription description;
  description.video = {vs_stream::kVideoCodecH264, 640, 360};
  description.videoConfig = {0, 0, 0, 1, 0x67};
  if (sound) {
    description.audio = {vs_stream::kAudioCodecAac, 48000, 1, 256};
    description.audioConfig = {0x11, 0x88};
  }
  return description;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// What the sink made of a walk: the faults found, the first few of each;
// and the lines it logged about the clocks.
// TROVIX_TIE_TRACE=1 prints the shortened walk packet by packet.
bool tracing = false;

std::vector<std::string> Faults(const Walk& walk, std::vector<std::string>* logged = nullptr) {
  const std::vector<Sent> sent = Send(walk);
  auto clock = std::make_shared<test_support::RecorderTestClock>();
  const std::int64_t monoZeroUs = clock->MonotonicUs();
  auto camera = std::make_shared<vs_core::CameraRecorder>("7", clock);
  camera->SetMode(vs_core::kRecordContinuous);
  auto log = std::make_shared<Output::Log>();
  auto sink = std::make_unique<vs_core::RecordingSink>(camera, "7", 1, std::make_unique<Output>(log), clock, 1u << 20);
  const auto epochAt = [&walk](std::int64_t t) { return kEpochUs + SumOfSteps(walk, kWallStep, t); };

  // The sink's log lines about the clocks, by the packet it took as it logged.
  struct Line {
    std::size_t at;
    std::string text;
  };
  std::vector<Line> lines;
  std::size_t current = 0;
  std::vector<std::size_t> writtenBy(sent.size());  // how many packets were written once the sink took each
  {
    test_support::LogCapture logs;
    logs.SetObserver([&](const test_support::CapturedRecord& record) {
      if (Contains(record.message, "clock") || Contains(record.message, "source's time") ||
          Contains(record.message, "lost") || Contains(record.message, "sent nothing")) {
        lines.push_back({current, record.message});
        if (logged) logged->push_back(record.message);
      }
    });
    sink->OnStreamDescription(Description(walk.sound));
    std::int64_t nowUs = 0;
    for (current = 0; current < sent.size(); ++current) {
      const Sent& s = sent[current];
      if (s.lost) continue;
      clock->Advance(s.takeUs - nowUs);
      nowUs = s.takeUs;
      clock->SetWall(clock->MonotonicUs() + epochAt(nowUs));
      std::int32_t tag = static_cast<std::int32_t>(current);
      std::uint8_t data[4];
      std::memcpy(data, &tag, sizeof data);
      vs_stream::MediaPacket packet{data, sizeof data, s.sourceUs, s.key};
      // The input names the arrival by the wall clock as it hands the packet on.
      if (s.arrivalKnown) packet.arrivalUs = monoZeroUs + s.readUs + epochAt(s.takeUs);
      if (s.video) {
        sink->OnVideoPacket(packet);
      } else {
        sink->OnAudioPacket(packet);
      }
      writtenBy[current] = log->written.size();
    }
    sink.reset();
    logs.SetObserver(nullptr);
  }

  std::vector<std::string> faults;
  std::map<std::string, int> told;
  const auto fault = [&](const std::string& kind, const std::string& text) {
    if (told[kind]++ < 3) faults.push_back(kind + ": " + text);
  };

  // The rules' allowances, packet by packet as the sink took them: the lead
  // a step back of the wall clock leaves (within the slack of how it shrinks),
  // a small step forward while packets wait (stored behind instead), and the
  // pictures the rules let go off their time or unwritten for a while.
  // A picture's least delay: on the way, and as the input holds it.
  const std::int64_t pictureDelayUs = kCalmDelayUs + (walk.parserHolds ? walk.frameUs : 0);
  const std::int64_t lateUs = pictureDelayUs + walk.jitterUs + 5'000;  // later than this: the picture waited
  std::vector<std::int64_t> leadHigh(sent.size()), leadLow(sent.size()), behind(sent.size());
  std::vector<std::size_t> cutsAt;  // key frames that follow a step forward of the wall clock: each starts a fragment
  std::vector<bool> loose(sent.size()), mayDrop(sent.size());
  std::set<std::size_t> unseen;  // steps of the camera's clock among packets that waited, that may go unseen
  // After a hole nothing is stored until the next key frame. A step of the
  // camera's clock among packets that waited is seen from where they go on
  // at its pace, and a jump forward no further than they come late (or
  // with packets lost since) looks like a hole: the pictures after it may be
  // off their time until the packets came steadily on time for a second,
  // and those up to the next key frame may be left out.
  const auto dropUntilKey = [&](std::size_t first) {
    std::size_t i = first;
    for (; i < sent.size(); ++i) {
      if (sent[i].lost || !sent[i].video) continue;
      if (sent[i].key) break;
      mayDrop[i] = true;
    }
    return i;
  };
  // Meanwhile they may be held at their writing, and the lead a step back
  // of the wall clock left is not taken up.
  std::vector<bool> leadHeldBack(sent.size());
  const auto untilSteady = [&](std::size_t first) {
    std::int64_t onTimeUs = -1;  // the capture of the first on time since the last that waited
    for (std::size_t i = first; i < sent.size(); ++i) {
      if (sent[i].lost || !sent[i].video) continue;
      if (sent[i].takeUs > sent[i].captureUs + lateUs) {
        onTimeUs = -1;
      } else if (onTimeUs < 0) {
        onTimeUs = sent[i].captureUs;
      }
      if (onTimeUs >= 0 && sent[i].captureUs > onTimeUs + 1'500'000) break;
      loose[i] = true;
      leadHeldBack[i] = true;
    }
  };
  // A step back of the camera's clock that sends no picture back (shorter
  // than its interval between pictures, or hidden by a picture that came
  // out of order across it) is a delay that grew, followed once it stayed
  // for a second (at once, beyond the bound). Back of the times on
  // the camera's clock as it was just before it: those before an earlier
  // step are of another clock.
  const auto sendsNoneBack = [&](const Event& e) {
    std::int64_t untilUs = e.atUs + 8 * walk.frameUs;  // or the next step
    std::int64_t sinceUs = INT64_MIN;                  // the step before
    for (const Event& other : walk.events) {
      if (other.kind == kCameraStep && other.atUs > e.atUs) untilUs = std::min(untilUs, other.atUs);
      if (other.kind == kCameraStep && other.atUs < e.atUs) sinceUs = std::max(sinceUs, other.atUs);
    }
    std::int64_t latestUs = INT64_MIN;
    for (const Sent& s : sent) {
      if (!s.video || s.lost || s.captureUs < sinceUs) continue;
      if (s.captureUs >= e.atUs && s.captureUs < untilUs && s.sourceUs < latestUs) return false;
      latestUs = std::max(latestUs, s.sourceUs);
    }
    return true;
  };
  for (const Event& e : walk.events) {
    if (e.kind != kCameraStep || e.sizeUs >= 0 || !sendsNoneBack(e)) continue;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (!sent[i].video || sent[i].lost || sent[i].captureUs < e.atUs) continue;
      if (sent[i].captureUs >= e.atUs + 1'500'000) break;
      loose[i] = true;
      // (Packets that waited meanwhile tell it once they come steadily.)
      if (sent[i].takeUs > sent[i].captureUs + lateUs) {
        untilSteady(i);
        break;
      }
    }
  }
  for (const Event& e : walk.events) {
    if (e.kind != kCameraStep) continue;
    bool lostSince = false;  // pictures lost since the step
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (!sent[i].video || sent[i].captureUs < e.atUs) continue;
      lostSince = lostSince || sent[i].lost;
      if (sent[i].lost) continue;
      const std::int64_t latenessUs = sent[i].takeUs - sent[i].captureUs - pictureDelayUs;
      if (lostSince || (e.sizeUs > 0 && e.sizeUs <= latenessUs + kSecondUs + kBoundUs)) {
        unseen.insert(i);
        untilSteady(i);
        // Taken for a hole, nothing is stored up to the next key frame.
        if (e.sizeUs > 0) dropUntilKey(i);
      } else if (std::any_of(sent.begin() + static_cast<std::ptrdiff_t>(i) + 1, sent.end(),
                             [&](const Sent& s) { return s.video && s.outOfOrder && s.captureUs < e.atUs; })) {
        // A picture sent before the step came after the first sent after
        // it: that one is stored a spacing after the one before it as they
        // came, as a picture that waited is, a spacing early, and those
        // after it with it until they came steadily.
        untilSteady(i);
      }
      break;
    }
  }
  // Of a picture after a hole (by the camera's order), where the hole
  // began, and the first packet after it as the sink took them.
  std::map<std::size_t, std::pair<std::int64_t, std::size_t>> afterHole;
  {
    // By the camera's order: the last picture before a silence may come
    // with the first after it.
    std::vector<std::size_t> captured(sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) captured[i] = i;
    std::stable_sort(captured.begin(), captured.end(),
                     [&sent](std::size_t a, std::size_t b) { return sent[a].captureUs < sent[b].captureUs; });
    bool hole = false;
    std::int64_t holeFromUs = 0;
    for (const std::size_t i : captured) {
      if (sent[i].lost && !hole) holeFromUs = sent[i].captureUs;
      hole = hole || sent[i].lost;
      if (hole && sent[i].video && !sent[i].lost) {
        // Told by the first packet after it, of either kind.
        std::size_t teller = i;
        for (std::size_t j = 0; j < i; ++j) {
          if (!sent[j].lost && sent[j].captureUs > holeFromUs) {
            teller = j;
            break;
          }
        }
        afterHole[i] = {holeFromUs, teller};
        // From the first of those after it taken (one may come out of order).
        std::size_t first = i;
        for (std::size_t j = 0; j < i; ++j) {
          if (sent[j].video && !sent[j].lost && sent[j].captureUs > sent[i].captureUs) {
            first = j;
            break;
          }
        }
        dropUntilKey(first);
        hole = false;
      }
    }
  }

  {
    double high = 0;
    double highDue = 0;  // where the lead's upper bound is taken up to
    double low = 0;
    double back = 0;
    // Of a step forward, what the lead does not take up, followed at the
    // next key frame: at most, and at least (the lead lies between low and
    // high).
    double pending = 0;
    double pendingLeast = 0;
    double backSince = 0;  // the steps back since a step forward
    std::int64_t lastTakeUs = -1;
    std::int64_t lastPictureUs = -1;
    std::vector<std::int64_t> lostUs;  // the captures of the pictures lost or not sent
    for (const Sent& s : sent) {
      if (s.video && s.lost) lostUs.push_back(s.captureUs);
    }
    std::sort(lostUs.begin(), lostUs.end());
    bool lastOnTime = false;  // the picture before came at its usual delay
    bool untilKey = false;    // a step forward is followed at the next key frame
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const Sent& s = sent[i];
      if (s.lost) continue;
      std::int64_t stepUs = 0;
      for (const Event& e : walk.events) {
        if (e.kind == kWallStep && e.atUs > lastTakeUs && e.atUs <= s.takeUs && lastTakeUs >= 0) stepUs += e.sizeUs;
      }
      lastTakeUs = s.takeUs;
      if (stepUs < -100'000) {
        high -= static_cast<double>(stepUs);
        low -= static_cast<double>(stepUs);
        highDue = high;
        backSince -= static_cast<double>(stepUs);
      } else if (stepUs > 100'000) {
        const double remainder = std::max(0.0, static_cast<double>(stepUs) - low);
        pendingLeast += std::max(0.0, static_cast<double>(stepUs) - high);
        high = std::max(0.0, high - static_cast<double>(stepUs));
        highDue = high;
        low = std::max(0.0, low - static_cast<double>(stepUs));
        if (remainder > 0) untilKey = true;
        pending += remainder;
        // (Small steps not yet followed at a key frame are one step.)
        if (remainder <= 1.1 * kSecondUs) back = std::max(back, pending <= 1.1 * kSecondUs ? pending : remainder);
      }
      if (s.video) {
        if (s.key && untilKey) {
          // Beyond what a lead may hold, what a step back since took back,
          // and a small step as packets waited: a fragment starts here.
          if (pendingLeast - backSince > 1.1 * kSecondUs) cutsAt.push_back(i);
          backSince = 0;
          // The fragment that starts here goes on from what is stored: a
          // step back since takes up the step forward.
          high = std::max(0.0, high - pendingLeast + static_cast<double>(walk.frameUs));
          highDue = high;
          low = std::max(0.0, low - pending - static_cast<double>(walk.frameUs));
          pending = pendingLeast = 0;
        }
        if (s.key) untilKey = false;
        loose[i] = loose[i] || untilKey;
        // The camera's time that passes, where pictures come: a hole keeps
        // its length, and takes none of the lead up.
        const auto lostAfter = std::upper_bound(lostUs.begin(), lostUs.end(), lastPictureUs);
        const bool holeBefore = lostAfter != lostUs.end() && *lostAfter < s.captureUs;
        const double passedUs = lastPictureUs < 0 ? 0
                                : holeBefore
                                    ? static_cast<double>(walk.frameUs)
                                    : static_cast<double>(std::max<std::int64_t>(0, s.captureUs - lastPictureUs));
        lastPictureUs = s.captureUs;
        // Taken up by a tenth of the time that passes, within a fifth of
        // the camera's pace.
        if (!leadHeldBack[i]) {
          highDue = std::max(0.0, highDue - 0.98 * passedUs / 10);
          high = std::max(highDue, high - 0.98 * std::min(passedUs, 2.0 * static_cast<double>(walk.frameUs)) / 5);
        }
        low = std::max(0.0, low - 1.02 * passedUs / 10 - 1'000);
        // Caught up once the packets are back at their usual delay: by the
        // time that passes from there.
        const bool onTime = s.takeUs <= s.captureUs + lateUs;
        if (onTime && lastOnTime) back = std::max(0.0, back - 0.98 * passedUs / 10);
        lastOnTime = onTime;
      }
      leadHigh[i] = static_cast<std::int64_t>(high);
      leadLow[i] = static_cast<std::int64_t>(low);
      behind[i] = static_cast<std::int64_t>(back);
    }
  }
  // Pictures let off their time may be stored where those before them were,
  // a microsecond apart, while the lead is taken up meanwhile.
  std::vector<std::int64_t> leadHeld(sent.size());
  for (std::size_t i = 0, held = 0; i < sent.size(); ++i) {
    if (sent[i].video && !sent[i].lost && !loose[i]) held = i;
    leadHeld[i] = std::max(leadHigh[i], leadHigh[held]);
  }
  for (std::size_t i = 0; i < sent.size(); ++i) loose[i] = loose[i] || sent[i].outOfOrder;
  // Pictures that waited across a step of the wall clock: when it was set
  // among them is not known.
  for (const Event& e : walk.events) {
    if (e.kind != kWallStep) continue;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (sent[i].captureUs < e.atUs && sent[i].takeUs >= e.atUs) loose[i] = true;
    }
  }
  // Which packet each written one is, and when it was written.
  std::lock_guard<std::mutex> lock(log->mutex);
  const std::vector<Output::Log::Written>& written = log->written;
  std::vector<int> writes(sent.size());
  std::set<std::size_t> begins(log->beganAt.begin(), log->beganAt.end());
  std::int64_t lastUs[2] = {INT64_MIN, INT64_MIN};
  std::int64_t latestUs = INT64_MIN;
  std::size_t head = 0;
  std::size_t writer = 0;  // the packet the sink took as it wrote
  for (std::size_t w = 0; w < written.size(); ++w) {
    const Output::Log::Written& out = written[w];
    while (writer + 1 < sent.size() && (sent[writer].lost || writtenBy[writer] <= w)) ++writer;
    if (out.tag < 0 || static_cast<std::size_t>(out.tag) >= sent.size()) {
      fault("unknown packet", std::to_string(out.tag));
      continue;
    }
    const std::size_t i = static_cast<std::size_t>(out.tag);
    const Sent& s = sent[i];
    ++writes[i];
    if (begins.count(w)) {
      while (head + 1 < log->beganAt.size() && log->beganAt[head + 1] <= w) ++head;
      if (log->heads[head].startUs <= latestUs) {
        fault("a fragment starts before what is stored", "at packet " + std::to_string(i) + ", " +
                                                             std::to_string(latestUs - log->heads[head].startUs) +
                                                             " us before the last stored");
      }
      lastUs[0] = lastUs[1] = INT64_MIN;
    }
    latestUs = std::max(latestUs, out.storedUs);
    // (A lead is taken up at the camera's pace, within a frame and a thousandth.)
    const std::int64_t slackUs = leadHeld[writer] > 0 ? walk.frameUs + leadHeld[writer] / 1000 : 0;
    if (out.storedUs - out.nowUs > kBoundUs + leadHeld[writer] + slackUs) {
      fault("stored after its writing", std::string(s.video ? "picture " : "sound ") + std::to_string(i) + " by " +
                                            std::to_string((out.storedUs - out.nowUs) / 1000) + " ms");
    }
    if (out.storedUs <= lastUs[s.video]) {
      fault("stored times go back", std::string(s.video ? "picture " : "sound ") + std::to_string(i) + " by " +
                                        std::to_string(lastUs[s.video] - out.storedUs) + " us");
    }
    lastUs[s.video] = out.storedUs;
    if (!s.video) continue;
    const std::int64_t trueUs = s.captureUs + epochAt(s.captureUs) + monoZeroUs + pictureDelayUs;
    const std::int64_t offUs = out.storedUs - trueUs;
    const std::int64_t leadSlackUs = leadHigh[i] > 0 ? walk.frameUs + leadHigh[i] / 1000 : 0;
    if (!loose[i] && (offUs > leadHigh[i] + kBoundUs + leadSlackUs || offUs < leadLow[i] - behind[i] - kBoundUs)) {
      fault("a picture off its time", "picture " + std::to_string(i) + " captured at " + Seconds(s.captureUs) +
                                          " stored " + std::to_string(offUs / 1000) + " ms off (lead allowed " +
                                          std::to_string(leadLow[i] / 1000) + ".." +
                                          std::to_string(leadHigh[i] / 1000) + " ms)");
    }
  }
  if (tracing) {
    // Each packet as the sink took it, and where it was stored (off its time).
    std::vector<std::string> stores(sent.size());
    for (std::size_t w = 0; w < written.size(); ++w) {
      if (written[w].tag < 0) continue;
      const std::size_t i = static_cast<std::size_t>(written[w].tag);
      const Sent& s = sent[i];
      const std::int64_t trueUs =
          s.captureUs + epochAt(s.captureUs) + monoZeroUs + (s.video ? pictureDelayUs : kCalmDelayUs);
      stores[i] += (begins.count(w) ? " BEGIN" : "") + std::string(" off ") +
                   std::to_string((written[w].storedUs - trueUs) / 1000) + " lead " +
                   std::to_string(leadHigh[i] / 1000) + (loose[i] ? " loose" : "");
    }
    std::size_t l = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const Sent& s = sent[i];
      for (; l < lines.size() && lines[l].at <= i; ++l) {
        if (lines[l].at == i) std::fprintf(stderr, "      LOG %s\n", lines[l].text.c_str());
      }
      if (s.lost) continue;
      std::fprintf(stderr, "%5zu %c%c cap %8.3f src %8.3f read %8.3f take %8.3f%s%s%s\n", i, s.video ? 'V' : 'a',
                   s.key ? 'K' : ' ', s.captureUs / 1e6, (s.sourceUs - kSourceBaseUs) / 1e6, s.readUs / 1e6,
                   s.takeUs / 1e6, s.arrivalKnown ? " named" : "", s.outOfOrder ? " disorder" : "", stores[i].c_str());
    }
  }
  // A step forward of the wall clock starts a fragment at the next key frame
  // (where it is written).
  for (const std::size_t i : cutsAt) {
    for (std::size_t w = 0; w < written.size(); ++w) {
      if (written[w].tag != static_cast<std::int32_t>(i)) continue;
      if (!begins.count(w)) fault("no fragment starts at a step of the wall clock", "at packet " + std::to_string(i));
      break;
    }
  }
  // A fragment never spans a hole: what comes after a silence of the camera
  // or packets lost on the way goes into a fragment of its own.
  {
    const std::int64_t holeUs = std::max<std::int64_t>(2'500'000, 5 * walk.frameUs);
    std::int64_t previousUs = INT64_MIN;
    for (std::size_t w = 0; w < written.size(); ++w) {
      if (begins.count(w)) previousUs = INT64_MIN;
      if (written[w].tag < 0) continue;
      const Sent& s = sent[static_cast<std::size_t>(written[w].tag)];
      if (previousUs != INT64_MIN && s.captureUs - previousUs > holeUs) {
        fault("a fragment spans a hole",
              "of " + Seconds(s.captureUs - previousUs) + " before packet " + std::to_string(written[w].tag));
      }
      previousUs = std::max(previousUs, s.captureUs);
    }
  }
  // Pictures squeezed together beyond what the camera sent: closer than its
  // times, or next to one that came out of order.
  {
    std::int64_t previous = -1;
    std::int64_t previousStoredUs = 0;
    std::int64_t latestSourceUs = INT64_MIN;  // of the picture before the previous one
    for (std::size_t w = 0; w < written.size(); ++w) {
      if (begins.count(w)) {
        previous = -1;
        latestSourceUs = INT64_MIN;
      }
      const Output::Log::Written& out = written[w];
      if (!out.video || out.tag < 0) continue;
      const std::size_t i = static_cast<std::size_t>(out.tag);
      if (previous >= 0) {
        const Sent& before = sent[static_cast<std::size_t>(previous)];
        const std::int64_t capturedUs = sent[i].captureUs - before.captureUs;
        const std::int64_t sourceUs = sent[i].sourceUs - before.sourceUs;
        // (The second of two out of order in a row is out of order too.)
        const bool afterDisorder = (before.sourceUs < latestSourceUs && sent[i].sourceUs > latestSourceUs) ||
                                   (before.outOfOrder && sent[i].sourceUs > before.sourceUs);
        if (!loose[i] && out.storedUs - previousStoredUs < capturedUs / 4 && sourceUs >= capturedUs / 4 &&
            !afterDisorder) {
          fault("pictures squeezed",
                "picture " + std::to_string(i) + " stored " + std::to_string(out.storedUs - previousStoredUs) +
                    " us after the one before, captured " + std::to_string(capturedUs) + " us after it");
        }
        latestSourceUs = before.sourceUs;
      }
      previous = static_cast<std::int64_t>(i);
      previousStoredUs = out.storedUs;
    }
  }
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (sent[i].lost) continue;
    if (writes[i] > 1) fault("written twice", std::to_string(i));
    if (writes[i] == 0 && sent[i].video && !mayDrop[i]) fault("a picture not written", std::to_string(i));
  }

  // The log lines: each step of the wall clock once, where it was seen.
  std::set<std::size_t> wallSeen;
  {
    std::int64_t lastTakeUs = -1;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (sent[i].lost) continue;
      std::int64_t stepUs = 0;
      for (const Event& e : walk.events) {
        if (e.kind == kWallStep && e.atUs > lastTakeUs && e.atUs <= sent[i].takeUs && lastTakeUs >= 0) {
          stepUs += e.sizeUs;
        }
      }
      lastTakeUs = sent[i].takeUs;
      if (std::abs(stepUs) > 100'000) wallSeen.insert(i);
    }
  }
  std::set<std::size_t> wallLogged;
  for (const Line& line : lines) {
    if (Contains(line.text, "wall clock")) {
      if (!wallSeen.count(line.at)) fault("a step of the wall clock logged where none was", line.text);
      if (!wallLogged.insert(line.at).second) fault("a step of the wall clock logged twice", line.text);
    }
  }
  for (const std::size_t i : wallSeen) {
    if (!wallLogged.count(i)) fault("a step of the wall clock not logged", "at packet " + std::to_string(i));
  }
  // The camera's steps and holes, by the first picture that shows each:
  // counted from there to the next one's.
  struct Change {
    std::size_t at;  // the first picture that shows it
    int least;       // log lines
    int most;
    bool cuts;  // a fragment starts at a key frame soon after
    bool stepBack = false;
    bool hole = false;
  };
  std::vector<Change> changes;
  {
    std::int64_t maxSourceUs = INT64_MIN;
    std::int64_t lastCaptureUs = 0;
    std::int64_t lastSourceUs = 0;
    bool waitedBefore = false;     // the last picture before a hole
    std::int64_t burstFromUs = 0;  // the capture of the first of the latest pictures that waited
    std::int64_t lastSeenUs = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const Sent& s = sent[i];
      if (!s.video) continue;
      // Its arrival as the recorder sees it: named by the input, or when
      // the sink took it.
      const std::int64_t seenUs = s.arrivalKnown ? s.readUs : s.takeUs;
      if (s.lost) continue;
      const auto after = afterHole.find(i);
      const bool hole = after != afterHole.end();
      if (maxSourceUs != INT64_MIN) {
        const std::int64_t stepUs = (s.sourceUs - lastSourceUs) - (s.captureUs - lastCaptureUs);
        const bool stepped = std::any_of(walk.events.begin(), walk.events.end(), [&](const Event& e) {
          return e.kind == kCameraStep && e.atUs > lastCaptureUs && e.atUs <= s.captureUs;
        });
        if (hole) {
          const std::size_t first = after->second.second;
          // Seen where the packets before it waited: alone, it is silence.
          const std::int64_t holeUs = s.captureUs - after->second.first;
          const bool steppedInWait = std::any_of(walk.events.begin(), walk.events.end(), [&](const Event& e) {
            return e.kind == kCameraStep && e.atUs >= burstFromUs && e.atUs <= s.captureUs;
          });
          // As the recorder sees it: the camera's time leapt ahead of the
          // arrivals.
          const std::int64_t leapUs = (s.sourceUs - lastSourceUs) - std::max<std::int64_t>(0, seenUs - lastSeenUs);
          const bool seen = holeUs + stepUs >= 1'200'000 && leapUs >= 1'200'000 && waitedBefore && !steppedInWait;
          // (A step back of the camera's clock in it may be told as well.)
          changes.push_back({first, seen ? 1 : 0, stepUs <= -kBoundUs ? 2 : 1, seen, false, true});
        } else if (stepped) {
          const bool back = s.sourceUs < maxSourceUs && stepUs <= -kBoundUs;
          const bool jump = stepUs >= 1'200'000 && !unseen.count(i);
          changes.push_back({i, back || jump ? 1 : 0, 1, back, s.sourceUs < maxSourceUs});
        } else if (s.outOfOrder) {
          changes.push_back({i, 0, 0, false});
        }
      }
      lastSeenUs = seenUs;
      const bool waited = seenUs > s.captureUs + lateUs;
      if (waited && !waitedBefore) burstFromUs = s.captureUs;
      waitedBefore = waited;
      maxSourceUs = std::max(maxSourceUs, s.sourceUs);
      lastCaptureUs = s.captureUs;
      lastSourceUs = s.sourceUs;
    }
  }
  // Changes close together are told together: each within a few pictures
  // of the one before it (a step back is told up to four pictures on). A
  // change that only the pictures after it tell, where those are after a
  // hole that follows fewer of them, is told with the hole: no picture came
  // between to tell it sooner.
  // By where each is told: a hole is told by the first packet after it,
  // which may come before a picture from before it (a parser holds a
  // picture until the next begins).
  std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.at < b.at; });
  std::vector<Change> told_;
  const Change* lastChange = nullptr;
  for (const Change& c : changes) {
    const Change* previous = lastChange;
    lastChange = &c;
    if (!told_.empty()) {
      std::size_t pictures = 0;
      std::size_t seenPictures = 0;
      for (std::size_t i = previous->at; i < c.at; ++i) {
        pictures += sent[i].video ? 1 : 0;
        seenPictures += sent[i].video && !sent[i].lost ? 1 : 0;
      }
      if (c.hole && seenPictures <= 3 && pictures > 8) {
        // Both are told, by the picture after the hole.
        told_.back().least += c.least;
        told_.back().most += c.most;
        continue;
      }
      if (pictures <= 8) {
        told_.back().least = 0;
        told_.back().most += c.most;
        told_.back().cuts = false;
        continue;
      }
    }
    told_.push_back(c);
  }
  for (std::size_t k = 0; k < told_.size() || k == 0; ++k) {
    const std::size_t from = k < told_.size() ? told_[k].at : sent.size();
    const std::size_t to = k + 1 < told_.size() ? told_[k + 1].at : sent.size();
    int count = 0;
    int before = 0;
    for (const Line& line : lines) {
      if (Contains(line.text, "wall clock")) continue;
      if (line.at >= from && line.at < to) ++count;
      if (k == 0 && line.at < from) ++before;
    }
    if (before > 0) fault("the camera's clock logged where it did not step", std::to_string(before) + " lines");
    if (k >= told_.size()) break;
    const Change& c = told_[k];
    if (count < c.least || count > c.most) {
      fault("the camera's clock logged " + std::to_string(count) + " times",
            "for the change at packet " + std::to_string(c.at) + " (" + std::to_string(c.least) + ".." +
                std::to_string(c.most) + " expected)");
    }
    if (c.cuts) {
      // A fragment starts at the next key frame once it is told.
      std::size_t until = c.at;
      for (int pictures = 0; until < sent.size(); ++until) {
        if (!sent[until].video || sent[until].lost) continue;
        if (sent[until].key && pictures > 4) break;
        ++pictures;
      }
      bool cut = false;
      for (const std::size_t b : log->beganAt) {
        if (b < written.size() && written[b].tag >= 0 && static_cast<std::size_t>(written[b].tag) >= c.at &&
            static_cast<std::size_t>(written[b].tag) <= until) {
          cut = true;
        }
      }
      if (!cut) fault("no fragment starts", "after the change at packet " + std::to_string(c.at));
    }
  }
  return faults;
}

// Shorter walks than the one given that still fail, the most promising first.
std::vector<Walk> Shorter(const Walk& walk) {
  std::vector<Walk> shorter;
  for (std::size_t i = 0; i < walk.events.size(); ++i) {
    Walk w = walk;
    w.events.erase(w.events.begin() + static_cast<std::ptrdiff_t>(i));
    shorter.push_back(w);
  }
  for (std::size_t i = 0; i < walk.events.size(); ++i) {
    const Event& e = walk.events[i];
    if (e.keptUs >= 0) {
      Walk w = walk;
      w.events[i].keptUs = -1;
      shorter.push_back(w);
    }
    const std::int64_t half = e.sizeUs / 2;
    if (e.kind != kDisorder && (e.kind == kWallStep || e.kind == kCameraStep ? std::abs(half) > 100'000 : half > 0)) {
      Walk w = walk;
      w.events[i].sizeUs = half;
      if (w.events[i].keptUs >= w.events[i].sizeUs) w.events[i].keptUs = -1;
      shorter.push_back(w);
    }
    if (e.atUs > 3 * kSecondUs) {
      Walk w = walk;
      w.events[i].atUs = std::max<std::int64_t>(3 * kSecondUs, e.atUs - kSecondUs);
      shorter.push_back(w);
    }
  }
  const auto simpler = [&](const std::function<void(Walk&)>& change) {
    Walk w = walk;
    change(w);
    shorter.push_back(w);
  };
  if (walk.sound) simpler([](Walk& w) { w.sound = false; });
  if (walk.jitterUs > 0) simpler([](Walk& w) { w.jitterUs = 0; });
  if (walk.drainUs > 0) simpler([](Walk& w) { w.drainUs = 0; });
  if (walk.frameUs != 40'000) simpler([](Walk& w) { w.frameUs = 40'000; });
  if (walk.keyEveryUs != kSecondUs) simpler([](Walk& w) { w.keyEveryUs = kSecondUs; });
  return shorter;
}

// The walks to run: each one's number in the fixed seed's sequence (-1 for
// one given alone) and its seed.
std::vector<std::pair<long long, std::uint64_t>> Seeds() {
  std::vector<std::pair<long long, std::uint64_t>> seeds;
  if (const char* one = std::getenv("TROVIX_TIE_SEED")) {
    seeds.emplace_back(-1, std::strtoull(one, nullptr, 10));
    return seeds;
  }
  // TROVIX_TIE_SEEDS_FROM=K starts at the K-th walk, to share a long run
  // among processes.
  long long from = 0;
  long long more = 0;
  if (const char* first = std::getenv("TROVIX_TIE_SEEDS_FROM")) from = std::max(0LL, std::atoll(first));
  if (const char* count = std::getenv("TROVIX_TIE_SEEDS")) more = std::max(0LL, std::atoll(count));
  for (long long i = from; i < from + kFixedWalks + more; ++i) {
    seeds.emplace_back(i, Mix(kFixedSeed, static_cast<std::uint64_t>(i)));
  }
  return seeds;
}

TEST(StoredTimeWalks, HoldThroughEveryCombinationOfWaitsAndSteps) {
  int failed = 0;
  for (const auto& [number, seed] : Seeds()) {
    Walk walk = MakeWalk(seed);
    std::vector<std::string> faults = Faults(walk);
    if (faults.empty()) continue;
    // Every failing walk is named; the first few are shortened as well.
    if (failed++ >= 3) {
      ADD_FAILURE() << "walk " << number << ": seed " << seed << " (TROVIX_TIE_SEED=" << seed << ") fails";
      continue;
    }
    // The shortest walk that still fails.
    for (bool shortened = true; shortened;) {
      shortened = false;
      for (const Walk& candidate : Shorter(walk)) {
        std::vector<std::string> found = Faults(candidate);
        if (found.empty()) continue;
        walk = candidate;
        faults = std::move(found);
        shortened = true;
        break;
      }
    }
    std::ostringstream text;
    text << "walk " << number << ": seed " << seed << " (TROVIX_TIE_SEED=" << seed << "), shortened to:\n  "
         << Describe(walk);
    for (const std::string& f : faults) text << "\n  - " << f;
    ADD_FAILURE() << text.str();
    if (std::getenv("TROVIX_TIE_TRACE")) {
      tracing = true;
      Faults(walk);
      tracing = false;
    }
  }
}

// Walks that failed once, each shortened to what it takes: every check
// holds in each.
TEST(StoredTimeWalks, HoldInTheWalksThatFailedOnce) {
  struct Case {
    const char* name;
    std::int64_t frameUs;
    bool sound;
    bool parserHolds;
    std::vector<Event> events;
    std::int64_t drainUs = 0;
  };
  const Case cases[] = {
      // Each set back shorter than the spacing, together 0.28 s: a delay
      // that grew, followed once it stayed for a second, not only after the
      // freeze (as on a real server: 36 pictures 0.28 s early for 7.2 s).
      {"two set-backs shorter than the spacing, then a 1.8-s freeze",
       200'000,
       false,
       true,
       {{kCameraStep, 23'192'000, -118'958},
        {kCameraStep, 23'387'000, -160'242},
        {kServerWait, 28'203'000, 1'842'380}}},
      // The last picture before the silence comes with the first after it:
      // the pictures after the hole are told by the camera's order.
      {"a 1.2-s silence, the picture before it held", 40'000, false, true, {{kSilence, 3'026'000, 1'160'410}}},
      {"a silence in which the camera's clock leapt 1.2 s",
       40'000,
       false,
       true,
       {{kCameraStep, 3'000'000, 1'177'450}, {kSilence, 3'000'000, 4'606'780}}},
      {"a 3.5-s silence in which the camera's clock was set back 6.8 s",
       40'000,
       true,
       true,
       {{kCameraStep, 3'000'000, -6'773'610}, {kSilence, 3'000'000, 3'529'110}}},
      {"a 4.2-s silence in which the camera's clock was set back 0.6 s",
       40'000,
       true,
       true,
       {{kCameraStep, 3'000'000, -596'833}, {kSilence, 3'000'000, 4'172'130}}},
      {"set back 0.9 s before a 1.5-s silence, the picture before it held",
       40'000,
       false,
       true,
       {{kCameraStep, 3'000'000, -896'535}, {kSilence, 3'064'000, 1'470'430}}},
      // The first picture after the freeze tells the step of the clock at
      // its start; the loss later is told as such.
      {"a freeze whose socket overflowed, the camera's clock forward 1.7 s as it began",
       40'000,
       false,
       false,
       {{kServerWait, 3'000'000, 14'709'500, 11'602'000}, {kCameraStep, 3'000'000, 1'677'910}}},
      {"a freeze whose socket overflowed, the camera's clock forward 1.2 s in the loss",
       40'000,
       false,
       false,
       {{kServerWait, 3'000'000, 4'617'500, 860'000}, {kCameraStep, 4'492'000, 1'195'900}}},
      {"a freeze whose socket overflowed, the network holding the packets after the loss",
       40'000,
       false,
       false,
       {{kServerWait, 3'000'000, 9'916'000, 2'180'000}, {kNetworkWait, 8'525'000, 14'144'200}}},
      // The packets after the loss still waited, as long after those before
      // it as the camera's time went on: a hole, not a leap among them.
      {"a freeze whose socket overflowed, the network holding the packets as it ended",
       40'000,
       false,
       false,
       {{kServerWait, 3'000'000, 9'108'000, 3'589'000}, {kNetworkWait, 9'294'000, 5'263'000}}},
      // The sound after the loss came before the pictures that tell it.
      {"sound after a loss the network held",
       40'000,
       true,
       false,
       {{kServerWait, 10'857'000, 19'832'000, 2'180'000}, {kNetworkWait, 30'525'000, 1'768'030}}},
      // Only sound waited in the full socket, and leapt across the loss; the
      // picture after it came on time, many spacings after the one before.
      {"sound that waited leaps across the loss, the picture after it on time, a picture each 200 ms",
       200'000,
       true,
       false,
       {{kNetworkWait, 11'594'000, 1'886'000}, {kServerWait, 11'497'000, 2'965'130, 1'713'000}}},
      // The sound comes first after the quiet, and the picture that tells
      // the hole after it: the sound waits for it.
      {"sound first after a loss the network held, a picture each 200 ms",
       200'000,
       true,
       false,
       {{kServerWait, 19'854'000, 9'874'000, 1'620'000}, {kNetworkWait, 28'863'000, 3'090'000}}},
      {"sound first after packets missing before a wait, a picture each 200 ms",
       200'000,
       true,
       false,
       {{kServerWait, 3'000'000, 4'937'000, 1'620'000}, {kNetworkWait, 7'863'000, 6'180'000}}},
      // The picture after the sound held for it is not held again for the
      // quiet before the sound, which the sound told.
      {"sound first after packets missing before a 14-s network hold",
       40'000,
       true,
       false,
       {{kServerWait, 13'516'000, 11'914'000, 4'281'000}, {kNetworkWait, 24'996'000, 13'996'800}}},
      {"two freezes at once, the socket full in the first",
       40'000,
       false,
       false,
       {{kServerWait, 3'000'000, 8'174'000, 5'139'000}, {kServerWait, 4'579'000, 7'503'500}}},
      // The camera's clock set back in the span the full socket lost hides
      // most of the hole, or all of it: the pictures after it, at their
      // pace, tell a loss, and go into a fragment of their own.
      {"a freeze whose socket overflowed, the camera's clock back 2.4 s in the 3.2-s loss",
       40'000,
       false,
       false,
       {{kServerWait, 3'000'000, 4'210'000, 1'068'000}, {kCameraStep, 4'180'000, -2'402'330}}},
      {"a freeze whose socket overflowed, the camera's clock back 13.6 s in the 13-s loss",
       40'000,
       false,
       false,
       {{kServerWait, 3'000'000, 29'615'000, 16'594'000}, {kCameraStep, 20'446'000, -13'598'300}}},
      {"sound, a freeze whose socket overflowed, the camera's clock back 4.8 s in the 3.2-s loss",
       40'000,
       true,
       false,
       {{kServerWait, 6'240'000, 4'210'000, 1'068'000}, {kCameraStep, 8'180'000, -4'804'660}}},
      // The camera's time went on further than the server stood still:
      // no hole could make that, its clock leapt among the pictures that
      // waited, which keep their spacing.
      {"a 3.6-s freeze, the camera's clock forward 5 s as it began",
       40'000,
       false,
       false,
       {{kServerWait, 3'000'000, 3'639'870}, {kCameraStep, 3'000'000, 5'048'400}}},
      {"a 3.1-s freeze, the camera's clock forward 4.1 s in it, a picture each 200 ms",
       200'000,
       false,
       false,
       {{kCameraStep, 27'660'000, 4'119'840}, {kServerWait, 27'600'000, 3'112'500}}},
      // The pictures that waited run into their arrivals, as the leap of
      // the camera's clock at the start of the freeze looked like a hole:
      // still in a burst, they still waited, and the socket's loss after
      // them is a hole, not a jump.
      {"a freeze whose socket overflowed, the camera's clock forward 8.2 s as it began",
       40'000,
       false,
       false,
       {{kServerWait, 3'000'000, 35'532'000, 30'560'000}, {kCameraStep, 3'000'000, 8'157'570}}},
      {"a freeze whose socket overflowed 7.3 s before its end, the camera's clock forward 8 s as it began",
       40'000,
       false,
       false,
       {{kCameraStep, 3'000'000, 8'046'720}, {kServerWait, 3'000'000, 36'733'000, 29'409'000}}},
      // The sound after the silence, tied anew for the leap, stays where
      // it is as the pictures follow: the picture from before the silence,
      // handed on with the first after it, tells nothing of the leap.
      {"sound, a 3.4-s silence in which the camera's clock leapt 6 s, a picture each 200 ms held until the next",
       200'000,
       true,
       true,
       {{kCameraStep, 3'000'000, 5'975'740}, {kSilence, 3'000'000, 3'439'910}}},
      // The picture from before the loss, handed on with the first after
      // it, tells no loss of its own.
      {"sound, a freeze whose socket overflowed, the camera's clock forward 1.5 s in the loss, each picture held "
       "until the next",
       40'000,
       true,
       true,
       {{kServerWait, 3'000'000, 20'378'000, 15'241'000}, {kCameraStep, 18'767'000, 1'470'780}}},
      // The camera's clock leaps as the last packets that waited drain, on
      // time: no loss lies before it, and the pictures after it are written.
      {"a 1.4-s network hold, the camera's clock forward 2.4 s as it drains, a picture each 200 ms",
       200'000,
       false,
       false,
       {{kNetworkWait, 16'447'000, 1'360'000}, {kCameraStep, 17'771'000, 2'397'080}}},
      {"a 27-s freeze, the camera's clock forward 2 s as it ends, a picture each 200 ms",
       200'000,
       false,
       false,
       {{kServerWait, 7'060'000, 26'827'500}, {kCameraStep, 33'729'000, 2'031'630}}},
      // The sound after the loss tells it first; the first picture after it
      // leaps further still (the camera's clock stepped after the loss), and
      // the pictures after it, at their pace, tell a loss of their own.
      {"sound, an 11-s freeze whose socket overflowed, the camera's clock forward 1.2 s as it ends",
       200'000,
       true,
       false,
       {{kServerWait, 15'816'000, 11'304'500, 1'553'000}, {kCameraStep, 27'160'000, 1'155'270}}},
      // The camera's clock forward 6.2 s as the server froze: the burst of
      // those that waited ran into their arrivals and was stored there, and
      // the sound after the loss, which leapt before the pictures told it,
      // comes after the loss as well.
      {"sound, a 10.6-s freeze whose socket overflowed, the camera's clock forward 6.2 s as it began",
       40'000,
       true,
       false,
       {{kServerWait, 3'000'000, 10'639'000, 6'333'000}, {kCameraStep, 3'000'000, 6'201'490}}},
      // The sound came on time across the step and was tied anew; the
      // pictures, which waited, leap as far: no packet is missing.
      {"sound, the camera's clock forward 2.7 s just before a 6.9-s freeze",
       200'000,
       true,
       false,
       {{kServerWait, 22'805'000, 6'889'500}, {kCameraStep, 22'643'000, 2'726'290}}},
      {"a starved sink, then a freeze, each picture held until the next",
       40'000,
       false,
       true,
       {{kStarvedWait, 3'000'000, 292'000}, {kServerWait, 3'152'000, 7'333'250}}},
      // The camera's clock set back among pictures that waited hides how
      // fast they come after it (and a pause among them, as the network
      // held them after the server, hides it too): the burst is told from
      // there, and the pictures keep their spacing. Before, taken as at
      // their pace, the first that went back was the first after a hole.
      {"a 0.8-s freeze, the camera's clock back 0.18 s and 0.26 s in its burst",
       40'000,
       false,
       false,
       {{kServerWait, 49'380'000, 798'000}, {kCameraStep, 49'860'000, -178'456}, {kCameraStep, 49'964'000, -260'184}}},
      {"a 0.59-s network hold, the camera's clock forward 2.3 s and back 0.52 s in it",
       40'000,
       false,
       false,
       {{kCameraStep, 14'666'000, 2'314'790},
        {kNetworkWait, 14'621'000, 587'812},
        {kCameraStep, 14'726'000, -524'012}}},
      {"a 2.7-s freeze, the camera's clock back 0.2 s as the network holds the packets after it",
       40'000,
       false,
       false,
       {{kServerWait, 25'252'000, 2'690'500},
        {kNetworkWait, 26'904'000, 1'394'630},
        {kCameraStep, 26'853'000, -198'607}}},
      {"a 4.9-s freeze, the camera's clock back 0.11 s in its burst, the network holding those after it",
       40'000,
       false,
       false,
       {{kServerWait, 23'767'000, 4'898'500}, {kCameraStep, 28'188'000, -114'063}, {kNetworkWait, 28'286'000, 675'000}},
       2'000},
      // The camera's clock set back in a freeze's loss leaves the pictures
      // after it later than the tie holds them, though they come steadily at
      // their pace: one set back again among them is a step, not the first
      // after a hole (no backlog drains at its pace).
      {"a freeze whose socket overflowed, the camera's clock back 0.39 s in the loss and 0.18 s after it",
       40'000,
       false,
       false,
       {{kServerWait, 33'199'000, 4'711'000, 550'000},
        {kCameraStep, 34'569'000, -393'710},
        {kCameraStep, 38'369'000, -183'221}}},
      // The picture out of order that tells the step back (the fourth that
      // stayed back) is out of order among those after the step: the
      // pictures after it keep the tie. Before, tied anew at its arrival
      // as a step of its own, it moved those after it a spacing late.
      {"the camera's clock back 0.86 s, a picture out of order after it, then a 0.4-s freeze, a picture each 200 ms",
       200'000,
       false,
       false,
       {{kServerWait, 22'462'000, 412'000}, {kDisorder, 22'298'000}, {kCameraStep, 21'622'000, -855'891}}},
      {"the camera's clock back 0.79 s, a picture out of order among the pictures after it, then a 0.48-s network "
       "hold, "
       "a picture each 200 ms",
       200'000,
       false,
       false,
       {{kNetworkWait, 10'652'000, 484'250}, {kCameraStep, 10'150'000, -786'729}, {kDisorder, 10'492'000}}},
  };
  for (const Case& c : cases) {
    Walk walk;
    walk.frameUs = c.frameUs;
    walk.sound = c.sound;
    walk.parserHolds = c.parserHolds;
    walk.events = c.events;
    walk.drainUs = c.drainUs;
    EXPECT_EQ(Faults(walk), std::vector<std::string>()) << c.name << "\n  " << Describe(walk);
  }
}

// The camera's clock set back 0.32 s while the server stood still, three
// pictures before its full socket lost the rest: the picture after the hole
// tells both, and both are logged, each with its own size.
TEST(StoredTimeWalks, AStepBackToldAfterAHoleIsLoggedWithTheLoss) {
  Walk walk;
  walk.sound = false;
  walk.events = {{kServerWait, 27'604'000, 8'116'000, 5'081'000},
                 {kNetworkWait, 32'482'000, 280'500},
                 {kCameraStep, 32'350'000, -320'144}};
  std::vector<std::string> lines;
  EXPECT_EQ(Faults(walk, &lines), std::vector<std::string>());
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "Camera 7 stream 1: the source's time went back by 320 ms, a new fragment starts",
                "Camera 7 stream 1: 3280 ms of the source's packets were lost on the way, a new fragment starts"}));
}

// The camera sends nothing for 10 s, its last picture before the silence
// handed on with the first after it, while the server's wall clock is set
// back 30 s or 2 s: the hole keeps its length (no time of it taken up from
// the lead the step left), nothing after it goes into the fragment before it,
// the pictures after it are stored at their times, and the silence is logged
// once. Before, a fragment that started after it took the lead up by the
// silence, which was gone from the recording.
TEST(StoredTimeWalks, ASilenceKeepsItsLengthWhenTheWallClockIsSetBackInIt) {
  for (const std::int64_t stepUs : {-30 * kSecondUs, -2 * kSecondUs}) {
    Walk walk;
    walk.parserHolds = true;
    walk.events = {{kSilence, 10'400'000, 10 * kSecondUs}, {kWallStep, 15'400'000, stepUs}};
    std::vector<std::string> lines;
    EXPECT_EQ(Faults(walk, &lines), std::vector<std::string>()) << Describe(walk);
    // (Told by the sound after it, which came with the last picture from
    // before it: the quiet before that picture counts.)
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Camera 7 stream 1: the wall clock was set back by " + std::to_string(-stepUs / 1000) + " ms",
                         "Camera 7 stream 1: the source sent nothing for 10026 ms, a new fragment starts"}))
        << Describe(walk);
  }
}

}  // namespace
