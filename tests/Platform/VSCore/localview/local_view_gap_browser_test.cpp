// A recording as a camera over UDP leaves it when the server stood still:
// the packets of ten seconds lost in the kernel's buffer, then pictures that
// refer to lost ones up to the next key frame; before that, a damaged
// picture. Played across in Debian's Chromium (local_view_gap_walk.js): the
// page skips the damage once, to the next key frame, tells the hole as
// "No recording from ... to ...", each in a notice of its own, and plays on
// after each with the recording's pictures. The recording starts off the
// whole millisecond, as a real one does. Then the server goes while the page
// still holds video: the page says why playback stopped, and no notice's
// timer takes that away while the video plays on.
#include <gtest/gtest.h>
#include <json/json.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clip_fragments.h"
#include "env_guard.h"
#include "platform/local_arc/archive.h"
#include "platform/vscore/localview/local_view.h"
#include "platform/vscore/localview/local_view_password.h"
#include "process.h"
#include "test_paths.h"
#include "wait_for_writes.h"

namespace {

constexpr char kPassword[] = "gap walk";
constexpr char kChromium[] = "/usr/bin/chromium";
// Half an hour off the hour: times shown in UTC or whole hours would differ.
constexpr char kTimeZone[] = "Asia/Kolkata";
constexpr char kCamera[] = "2";
constexpr std::int64_t kFrameUs = 40'000;
constexpr std::int64_t kSecondUs = 1'000'000;
// Clip times: a damaged picture 12 pictures after the key frame of 10 s,
// and everything lost from 20 s to 30.5 s.
constexpr std::int64_t kDamagedUs = 10 * kSecondUs + 12 * kFrameUs;
constexpr std::int64_t kLostFromUs = 20 * kSecondUs;
constexpr std::int64_t kLostToUs = 30 * kSecondUs + 500'000;
// The key frames around them (the clip has one every second).
constexpr std::int64_t kKeyAfterDamageUs = 11 * kSecondUs;
constexpr std::int64_t kKeyAfterLossUs = 31 * kSecondUs;

std::string NodeModules() { return std::string(TROVIX_TOOLS_DIR) + "/node_modules"; }

std::int64_t YesterdayUs(int hour, int minute) {
  const time_t now = ::time(nullptr);
  tm fields{};
  ::localtime_r(&now, &fields);
  fields.tm_mday -= 1;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = 0;
  fields.tm_isdst = -1;
  return static_cast<std::int64_t>(::mktime(&fields)) * kSecondUs;
}

std::string TimeText(std::int64_t us) {
  const time_t seconds = static_cast<time_t>(us / kSecondUs);
  tm fields{};
  ::localtime_r(&seconds, &fields);
  char text[16];
  ::strftime(text, sizeof text, "%H:%M:%S", &fields);
  return text;
}

local_view::ServiceOptions RecordedOnly(const std::string& folder) {
  local_arc::ArchiveLimits readOnly;
  readOnly.readOnly = true;
  auto archive = std::make_shared<const local_arc::Archive>(folder, readOnly);
  local_view::ServiceOptions options;
  options.passwordHash = local_view::HashPassword(kPassword, 1000);
  options.port = 0;
  // No longer recorded: what the archive holds is all there is.
  options.cameras = [] { return std::vector<local_view::CameraEntry>{{kCamera, "Yard", "off"}}; };
  options.live = [](const std::string&) { return local_view::ServiceOptions::LiveFeed(); };
  options.archive = [archive](const std::string& id) {
    local_view::ServiceOptions::ArchiveSource source;
    if (id == kCamera) source.archive = archive;
    return source;
  };
  return options;
}

TEST(LocalViewGapBrowser, PlaybackSkipsDamageOnceTellsTheHoleAndPlaysOnAfterBoth) {
  ASSERT_EQ(::access(kChromium, X_OK), 0) << "Debian's chromium is missing (run scripts/setup)";
  ASSERT_EQ(::access((NodeModules() + "/playwright-core/package.json").c_str(), R_OK), 0)
      << "playwright-core is missing in " << NodeModules() << " (run scripts/setup)";
  const test_support::ScopedTimeZone zone(kTimeZone);
  test_support::TempDir dir;
  const std::string folder = dir.File("archive");
  const std::int64_t startUs = YesterdayUs(11, 0) + 500'321;

  const test_support::SourceClip whole = test_support::ReadSourceClip(TROVIX_TEST_COUNTER_CLIP);
  test_support::SourceClip clip = whole;
  const std::int64_t originUs = clip.packets.front().decodeUs;
  std::vector<test_support::SourcePacket> kept;
  for (test_support::SourcePacket& packet : clip.packets) {
    const std::int64_t atUs = packet.decodeUs - originUs;
    if (atUs >= kLostFromUs && atUs < kLostToUs) continue;
    if (packet.video && atUs == kDamagedUs) {
      for (std::size_t i = 5; i < packet.data.size(); ++i) packet.data[i] = static_cast<char>((i * 151 + 89) & 0xff);
    }
    kept.push_back(packet);
  }
  ASSERT_LT(kept.size(), clip.packets.size());
  clip.packets = kept;
  // The clip twice more after it: playback is far from the recording's end
  // when the server goes.
  std::int64_t loopUs = 0;
  for (const auto& packet : whole.packets) loopUs += packet.video ? kFrameUs : 0;
  {
    auto writable = std::make_shared<local_arc::Archive>(folder, local_arc::ArchiveLimits());
    test_support::RecordClip(writable, kCamera, 1, clip, startUs);
    for (int loop = 1; loop < 3; ++loop) test_support::RecordClip(writable, kCamera, 1, whole, startUs + loop * loopUs);
  }
  auto service = std::make_unique<local_view::Service>(RecordedOnly(folder));
  ASSERT_TRUE(service->Start());

  Json::Value plan;
  plan["camera"] = kCamera;
  plan["stopPath"] = dir.File("stop");
  plan["gapTo"] = Json::Int64((startUs + kKeyAfterLossUs) / 1000);
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  const std::string url = "http://127.0.0.1:" + std::to_string(service->Port()) + "/";
  test_support::ProcessResult run;
  std::atomic<bool> walked{false};
  std::thread walk([&] {
    run = test_support::RunProcess(
        TROVIX_NODE,
        {TROVIX_GAP_WALK, NodeModules(), url, kPassword, TROVIX_SCREENS_DIR, Json::writeString(writer, plan)},
        {std::string("TZ=") + kTimeZone});
    walked = true;
  });
  const bool crossed = test_support::WaitForWrites(
      dir.Path(), [&] { return ::access(dir.File("stop").c_str(), F_OK) == 0; }, [&] { return walked.load(); },
      std::chrono::minutes(4));
  // The server gone: its connections end with it.
  service.reset();
  walk.join();
  Json::Value seen;
  std::istringstream out(run.out);
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), out, &seen, nullptr)) << run.out << run.err;
  ASSERT_TRUE(crossed) << seen.toStyledString() << run.err;
  EXPECT_TRUE(run.exited && run.exit_code == 0) << seen.toStyledString() << run.err;
  for (const Json::Value& step : seen["steps"]) EXPECT_TRUE(step["ok"].asBool()) << step.toStyledString();

  // The damage once, from its key frame to the next; the hole from the end
  // of the last picture before it to the key frame after it.
  const std::string skipped = "A damaged stretch of the recording was skipped, from " + TimeText(startUs + kDamagedUs) +
                              " to " + TimeText(startUs + kKeyAfterDamageUs) + ".";
  const std::string hole =
      "No recording from " + TimeText(startUs + kLostFromUs) + " to " + TimeText(startUs + kKeyAfterLossUs);
  // What the player said, in order (a loaded machine may have had it wait
  // for the server a moment, which it says, and which is not counted here).
  std::vector<std::string> told;
  for (const Json::Value& note : seen["notes"]) {
    const std::string text = note.asString();
    if (text.rfind("Waiting for the server", 0) == 0) continue;
    if (!text.empty() && (told.empty() || told.back() != text)) told.push_back(text);
  }
  // The service says that it stops when it can; else the page sees the
  // connection break.
  const std::string stopped = seen["stopped"].asString();
  EXPECT_TRUE(stopped == "Playback stopped: the server stopped." ||
              stopped == "Playback stopped: the connection to the server was lost.")
      << seen.toStyledString();
  EXPECT_EQ(told, (std::vector<std::string>{skipped, hole, stopped})) << seen.toStyledString();
  // The camera list does not go on saying "Recording" once playback knows the server is gone.
  const std::string state = stopped == "Playback stopped: the server stopped." ? "Server stopped" : "State unknown";
  ASSERT_EQ(seen["states"].size(), 1u) << seen.toStyledString();
  EXPECT_EQ(seen["states"][0].asString(), state) << seen.toStyledString();
  // Past the time the hole's notice goes, the reason playback stopped stays.
  EXPECT_EQ(seen["afterNotice"].asString(), stopped) << seen.toStyledString();

  // It played on after the hole, with the recording's pictures.
  const Json::Value& paused = seen["paused"];
  ASSERT_TRUE(paused.isObject()) << seen.toStyledString();
  EXPECT_FALSE(paused["blank"].asBool());
  const std::int64_t wallUs = paused["wall"].asInt64() * 1000;
  EXPECT_GT(wallUs, startUs + kKeyAfterLossUs + 10 * kSecondUs) << seen.toStyledString();
  const int expected = static_cast<int>((wallUs - startUs) % loopUs / kFrameUs);
  EXPECT_LE(std::abs(paused["counter"].asInt() - expected), 3) << seen.toStyledString();
}

}  // namespace
