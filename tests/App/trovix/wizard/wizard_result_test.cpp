// The setup wizard's result without widgets: one configuration as the wizard
// was built over it, the edits the pages make, and the merged result, as a
// table of fixtures written as short texts (cameras in list order, DVR/NVRs
// with their stored channel maps, archives by id).
#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <string>
#include <vector>

#include "wizard/WizardResult.h"

namespace {

using trovix::MergeWizardResult;
using trovix::TakeWizardSnapshot;
using trovix::WizardSnapshot;
using IpCamera = trovix::ApplicationSettings::IpCamera;
using Dvr = trovix::ApplicationSettings::Dvr;

utils::EntityId Id(int n) { return utils::EntityId::FromInt(n); }

// An invalid dvrId, the default, makes a standalone camera, and a valid one makes a channel
// camera. The snapshot and the merge treat the two differently.
IpCamera Camera(const char* name, utils::EntityId id, utils::EntityId dvrId = utils::EntityId()) {
  IpCamera camera;
  camera.name = name;
  camera.id = id;
  camera.dvrId = dvrId;
  return camera;
}

// The id is stored in the archive and is also its key in the archives map, so callers have to use
// the same number for both.
trovix::ApplicationSettings::Archive Archive(int id, const char* path) {
  trovix::ApplicationSettings::Archive archive;
  archive.id = Id(id);
  archive.path = QString::fromUtf8(path);
  return archive;
}

// The settings as the camera list page leaves them when the wizard is
// built: two standalone cameras; the DVR "Hall" carrying its channel cameras
// (two in use, one not) and recording into its device archive 7; the DVR
// "Shed" without channels or archive.
trovix::ApplicationSettings Configured() {
  trovix::ApplicationSettings s;
  s.archives[Id(0)] = Archive(0, "/data/archive");
  s.archives[Id(0)].isDefault = true;
  s.archives[Id(7)] = Archive(7, "isapi://hall/archive");
  // Ids in use have to be recorded here, or the merge could draw one of them again. Drawing
  // continues after the highest recorded id rather than filling gaps: with 0 and 7 recorded the
  // next archive is 8.
  s.archiveIdGenerator.AddId(Id(0));
  s.archiveIdGenerator.AddId(Id(7));
  s.ipCameras = {Camera("Gate", Id(1)), Camera("Yard", Id(2))};
  Dvr hall;
  hall.name = QStringLiteral("Hall");
  hall.id = Id(0);
  hall.archiveId = Id(7);
  // The stored maps run from camera id to channel, while channelCameras below runs from channel to
  // camera. The two have to agree, as they would after loading.
  hall.streams = {{Id(3), QStringLiteral("1")}, {Id(4), QStringLiteral("2")}};
  hall.disabledStreams = {{Id(5), QStringLiteral("3")}};
  hall.channelCameras = {{QStringLiteral("1"), Camera("Hall 1", Id(3), Id(0))},
                         {QStringLiteral("2"), Camera("Hall 2", Id(4), Id(0))}};
  hall.disabledChannelCameras = {{QStringLiteral("3"), Camera("Hall 3", Id(5), Id(0))}};
  Dvr shed;
  shed.name = QStringLiteral("Shed");
  shed.id = Id(1);
  s.dvrs = {hall, shed};
  // With 1 to 5 recorded, the first new camera in the cases gets 6. The DVR ids 0 and 1 likewise
  // make 2 the first new DVR.
  for (int id = 1; id <= 5; ++id) s.cameraIdGenerator.AddId(Id(id));
  s.dvrIdGenerator.AddId(Id(0));
  s.dvrIdGenerator.AddId(Id(1));
  return s;
}

// Id 0 is a valid id, used by the DVR Hall and the default archive, and prints as "0". Only an
// invalid id prints as "-".
std::string IdText(utils::EntityId id) { return id.IsValid() ? id.ToString() : "-"; }

// "name#id", with "@dvr" for a channel camera.
std::vector<std::string> Cameras(const trovix::ApplicationSettings& s) {
  std::vector<std::string> texts;
  for (const IpCamera& c : s.ipCameras) {
    texts.push_back(c.name + "#" + IdText(c.id) + (c.dvrId.IsValid() ? "@" + IdText(c.dvrId) : ""));
  }
  return texts;
}

std::string StreamsText(const std::map<utils::EntityId, QString>& streams) {
  QStringList items;
  // The map is walked in camera id order, not channel order, so channels "b" and "a" with cameras
  // 10 and 11 print as "[10:b,11:a]".
  for (const auto& entry : streams)
    items << QString::fromStdString(IdText(entry.first)) + QLatin1Char(':') + entry.second;
  return "[" + items.join(QLatin1Char(',')).toStdString() + "]";
}

// "name#id [enabled channels] [disabled channels] a<archive>", with the
// number of channel cameras still carried, if any.
std::vector<std::string> Dvrs(const trovix::ApplicationSettings& s) {
  std::vector<std::string> texts;
  for (const Dvr& d : s.dvrs) {
    std::string text = d.name.toStdString() + "#" + IdText(d.id) + " " + StreamsText(d.streams) + " " +
                       StreamsText(d.disabledStreams) + " a" + IdText(d.archiveId);
    // A merge moves the channel cameras out into ipCameras, so normally nothing is carried and no
    // suffix appears. Hall's "+3" shows up only where a configuration is taken as it is.
    const std::size_t carried = d.channelCameras.size() + d.disabledChannelCameras.size();
    if (carried != 0) text += " +" + std::to_string(carried);
    texts.push_back(text);
  }
  return texts;
}

// "id:path", in id order.
std::vector<std::string> Archives(const trovix::ApplicationSettings& s) {
  std::vector<std::string> texts;
  for (const auto& entry : s.archives) {
    // An archive whose own id differs from its map key gets an extra "(id n)". No expected text
    // has one, so such a mismatch fails the comparison.
    texts.push_back(IdText(entry.first) + ":" + entry.second.path.toStdString() +
                    (entry.second.id == entry.first ? "" : " (id " + IdText(entry.second.id) + ")"));
  }
  return texts;
}

// The id stays invalid, which is how the merge sees that the DVR is new and needs an id.
Dvr NewDvr(const char* name) {
  Dvr dvr;
  dvr.name = QString::fromUtf8(name);
  return dvr;
}

// Ids are part of the text, so a case expecting these lines also proves that no known camera was
// renumbered.
const std::vector<std::string> kUnchangedCameras = {"Gate#1", "Yard#2", "Hall 1#3@0", "Hall 2#4@0", "Hall 3#5@0"};
const std::vector<std::string> kUnchangedArchives = {"0:/data/archive", "7:isapi://hall/archive"};
const char kHall[] = "Hall#0 [3:1,4:2] [5:3] a7";
const char kShed[] = "Shed#1 [] [] a-";

struct MergeCase {
  const char* name;
  // What the pages did to the working settings after the snapshot.
  std::function<void(trovix::ApplicationSettings&)> edit;
  // When true the merge passes the working settings on without restoring, numbering or reordering
  // anything.
  bool configurationTaken;
  std::vector<std::string> cameras;
  std::vector<std::string> dvrs;
  std::vector<std::string> archives;
};

const MergeCase kCases[] = {
    {"nothing changed: channel cameras follow the standalone ones, DVR by DVR, in use before not in use",
     [](trovix::ApplicationSettings&) {},
     false,
     kUnchangedCameras,
     {kHall, kShed},
     kUnchangedArchives},
    {"a restored or copied configuration is taken as it is",
     [](trovix::ApplicationSettings& s) {
       // Porch and Barn have no ids and must come out still without them.
       s.ipCameras.push_back(Camera("Porch", utils::EntityId()));
       s.dvrs.push_back(NewDvr("Barn"));
     },
     true,
     {"Gate#1", "Yard#2", "Porch#-"},
     {"Hall#0 [3:1,4:2] [5:3] a7 +3", "Shed#1 [] [] a-", "Barn#- [] [] a-"},
     kUnchangedArchives},
    {"a camera the page no longer holds stays as it was",
     [](trovix::ApplicationSettings& s) { s.ipCameras.erase(s.ipCameras.begin() + 1); },
     false,
     kUnchangedCameras,
     {kHall, kShed},
     kUnchangedArchives},
    {"cameras without id or with an id not known get new ids after the known ones",
     [](trovix::ApplicationSettings& s) {
       // Ids 1 to 5 are taken, so Porch gets 6. Attic's 40 is not in the snapshot and is replaced
       // by 7 rather than kept. Gate is known by its id 1, so its new name is accepted in its old
       // place.
       s.ipCameras.push_back(Camera("Porch", utils::EntityId()));
       s.ipCameras.push_back(Camera("Attic", Id(40)));
       s.ipCameras[0].name = "Front gate";
     },
     false,
     {"Front gate#1", "Yard#2", "Porch#6", "Attic#7", "Hall 1#3@0", "Hall 2#4@0", "Hall 3#5@0"},
     {kHall, kShed},
     kUnchangedArchives},
    {"of two cameras with one known id the later wins",
     [](trovix::ApplicationSettings& s) { s.ipCameras.push_back(Camera("Gate again", Id(1))); },
     false,
     {"Gate again#1", "Yard#2", "Hall 1#3@0", "Hall 2#4@0", "Hall 3#5@0"},
     {kHall, kShed},
     kUnchangedArchives},
    {"a channel camera outside its DVR's maps is left out",
     [](trovix::ApplicationSettings& s) { s.ipCameras.push_back(Camera("Stray", Id(9), Id(0))); },
     false,
     kUnchangedCameras,
     {kHall, kShed},
     kUnchangedArchives},
    {"a new DVR's channel cameras come after the new standalone cameras and name it",
     [](trovix::ApplicationSettings& s) {
       // Barn is drawn id 2 and its cameras are made to name it, but they keep their own ids 10 to
       // 12. They are listed by channel, "a" before "b", then the disabled "c". The stream entry
       // for id 30 has no channel camera behind it and disappears, because the stored maps are
       // rebuilt from the channel cameras.
       Dvr barn = NewDvr("Barn");
       barn.channelCameras = {{QStringLiteral("b"), Camera("Barn B", Id(10))},
                              {QStringLiteral("a"), Camera("Barn A", Id(11))}};
       barn.disabledChannelCameras = {{QStringLiteral("c"), Camera("Barn C", Id(12))}};
       barn.streams = {{Id(30), QStringLiteral("stale")}};
       s.dvrs.push_back(barn);
       s.ipCameras.push_back(Camera("Porch", utils::EntityId()));
     },
     false,
     {"Gate#1", "Yard#2", "Porch#6", "Hall 1#3@0", "Hall 2#4@0", "Hall 3#5@0", "Barn A#11@2", "Barn B#10@2",
      "Barn C#12@2"},
     {kHall, kShed, "Barn#2 [10:b,11:a] [12:c] a-"},
     kUnchangedArchives},
    {"a new DVR with an archive URL gets a device archive; without one it has none",
     [](trovix::ApplicationSettings& s) {
       // Barn's URL draws archive 8, the next after 7. Mill arrives with Hall's archive id but no
       // URL; keeping that id would make two DVRs share one device archive, so it ends with none.
       Dvr barn = NewDvr("Barn");
       barn.externalArchiveUrl = QStringLiteral("isapi://barn/archive");
       Dvr mill = NewDvr("Mill");
       mill.archiveId = Id(7);  // what a found device may carry
       s.dvrs.push_back(barn);
       s.dvrs.push_back(mill);
     },
     false,
     kUnchangedCameras,
     {kHall, kShed, "Barn#2 [] [] a8", "Mill#3 [] [] a-"},
     {"0:/data/archive", "7:isapi://hall/archive", "8:isapi://barn/archive"}},
    {"a known DVR without archive gets one for its URL",
     [](trovix::ApplicationSettings& s) { s.dvrs[1].externalArchiveUrl = QStringLiteral("onvif://shed"); },
     false,
     kUnchangedCameras,
     {kHall, "Shed#1 [] [] a8"},
     {"0:/data/archive", "7:isapi://hall/archive", "8:onvif://shed"}},
    {"a known DVR's device archive takes an edited URL",
     [](trovix::ApplicationSettings& s) { s.dvrs[0].externalArchiveUrl = QStringLiteral("isapi://hall/moved"); },
     false,
     kUnchangedCameras,
     {kHall, kShed},
     {"0:/data/archive", "7:isapi://hall/moved"}},
    {"a known DVR's device archive missing from the map comes back with the URL",
     [](trovix::ApplicationSettings& s) {
       // Hall still holds archive id 7, so the entry is made again under 7 instead of under a
       // newly drawn 8.
       s.archives.erase(Id(7));
       s.dvrs[0].externalArchiveUrl = QStringLiteral("isapi://hall/archive");
     },
     false,
     kUnchangedCameras,
     {kHall, kShed},
     kUnchangedArchives},
    {"an empty URL leaves a known DVR's device archive alone",
     [](trovix::ApplicationSettings& s) { s.dvrs[0].externalArchiveUrl.clear(); },
     false,
     kUnchangedCameras,
     {kHall, kShed},
     kUnchangedArchives},
    {"a known DVR's channel maps follow the channels edited in the dialog; a channel without id gets one",
     [](trovix::ApplicationSettings& s) {
       Dvr& hall = s.dvrs[0];
       // The copy has to come before the erase, which destroys the camera it is taken from.
       // Channel "2" keeps camera id 4 while changing from in use to not in use.
       hall.disabledChannelCameras[QStringLiteral("2")] = hall.channelCameras.at(QStringLiteral("2"));
       hall.channelCameras.erase(QStringLiteral("2"));
       // The two channels without ids are numbered in channel order, "4" getting 6 and "5" getting
       // 7. They are listed before Hall 2, which is now among those not in use.
       hall.channelCameras[QStringLiteral("4")] = Camera("Hall 4", utils::EntityId());
       hall.channelCameras[QStringLiteral("5")] = Camera("Hall 5", utils::EntityId());
     },
     false,
     {"Gate#1", "Yard#2", "Hall 1#3@0", "Hall 4#6@0", "Hall 5#7@0", "Hall 2#4@0", "Hall 3#5@0"},
     {"Hall#0 [3:1,6:4,7:5] [4:2,5:3] a7", kShed},
     kUnchangedArchives},
    {"known DVRs keep their place, new ones follow in the working order",
     [](trovix::ApplicationSettings& s) {
       // After the insert and the swap the working order is Barn, Shed, Hall, so index 1 is Shed
       // when it is renamed. The DVR list returns to Hall, Shed, Barn, but the channel cameras
       // follow the working order, which puts Barn 1 ahead of Hall 1.
       Dvr barn = NewDvr("Barn");
       barn.channelCameras = {{QStringLiteral("1"), Camera("Barn 1", Id(20))}};
       s.dvrs.insert(s.dvrs.begin(), barn);
       std::swap(s.dvrs[1], s.dvrs[2]);
       s.dvrs[1].name = QStringLiteral("Big shed");
     },
     false,
     {"Gate#1", "Yard#2", "Barn 1#20@2", "Hall 1#3@0", "Hall 2#4@0", "Hall 3#5@0"},
     {kHall, "Big shed#1 [] [] a-", "Barn#2 [20:1] [] a-"},
     kUnchangedArchives},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MergeCase. It makes a failing case show its description instead of the raw bytes of the struct.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class WizardResultMerge : public testing::TestWithParam<MergeCase> {};

TEST_P(WizardResultMerge, GivesTheExpectedSettings) {
  const MergeCase& c = GetParam();
  trovix::ApplicationSettings working = Configured();
  // Has to be taken before the edit: the merge tells known devices from new ones by it and
  // restores from it a camera the edit removed, such as Yard.
  const WizardSnapshot snapshot = TakeWizardSnapshot(working);
  c.edit(working);
  trovix::ApplicationSettings out;
  // A leftover in the output must not survive the merge; the empty language checked below shows
  // that out is replaced as a whole.
  out.language = QStringLiteral("stale");
  MergeWizardResult(working, snapshot, c.configurationTaken, out);
  EXPECT_EQ(Cameras(out), c.cameras);
  EXPECT_EQ(Dvrs(out), c.dvrs);
  EXPECT_EQ(Archives(out), c.archives);
  // Every member comes from the working settings, which hold the result too.
  EXPECT_TRUE(out.language.isEmpty());
  EXPECT_EQ(Cameras(working), c.cameras);
  EXPECT_EQ(Dvrs(working), c.dvrs);
}

INSTANTIATE_TEST_SUITE_P(Cases, WizardResultMerge, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MergeCase>& param) {
                           // Test names may hold only letters, digits and underscores, so the
                           // descriptions in the table cannot serve as names and the index is
                           // used.
                           return "case" + std::to_string(param.index);
                         });

TEST(WizardResult, TheSnapshotHoldsStandaloneCamerasAndEveryDvr) {
  trovix::ApplicationSettings s = Configured();
  // Its valid dvrId marks it as a channel camera, so the snapshot leaves it out and holds two of
  // the three cameras. Channel cameras are kept inside their DVRs instead.
  s.ipCameras.push_back(Camera("Stray", Id(9), Id(0)));
  const WizardSnapshot snapshot = TakeWizardSnapshot(s);
  ASSERT_EQ(snapshot.cameras.size(), 2u);
  EXPECT_EQ(snapshot.cameras[1].name, "Yard");
  ASSERT_EQ(snapshot.dvrs.size(), 2u);
  EXPECT_EQ(snapshot.dvrs[0].channelCameras.size(), 2u);
  EXPECT_EQ(snapshot.dvrs[0].disabledChannelCameras.size(), 1u);
}

// The ids drawn stay recorded in the result's generators, so the main
// window never hands them out again; a taken configuration draws none.
TEST(WizardResult, DrawnIdsStayRecorded) {
  // The same edits run through both ways of merging. The merge draws camera 6, DVR 2 and archive
  // 8; when the configuration is taken, all three ids have to be absent.
  for (bool taken : {false, true}) {
    trovix::ApplicationSettings working = Configured();
    const WizardSnapshot snapshot = TakeWizardSnapshot(working);
    working.ipCameras.push_back(Camera("Porch", utils::EntityId()));
    Dvr barn = NewDvr("Barn");
    barn.externalArchiveUrl = QStringLiteral("isapi://barn");
    working.dvrs.push_back(barn);
    trovix::ApplicationSettings out;
    MergeWizardResult(working, snapshot, taken, out);
    EXPECT_EQ(out.cameraIdGenerator.HasId(Id(6)), !taken);
    EXPECT_EQ(out.dvrIdGenerator.HasId(Id(2)), !taken);
    EXPECT_EQ(out.archiveIdGenerator.HasId(Id(8)), !taken);
    // Five camera ids were recorded by the fixture, and Porch adds one more only if the merge
    // draws it.
    EXPECT_EQ(out.cameraIdGenerator.Size(), taken ? 5u : 6u);
  }
}

// A generator whose next id is the default archive's: the DVR's device
// archive gets the one after it, and the default archive stays.
TEST(WizardResult, ADeviceArchiveNeverTakesTheDefaultArchiveId) {
  trovix::ApplicationSettings working = Configured();
  // An empty generator starts at 0, the id of the default archive, although the map already holds
  // that entry. Storing the new archive under the first id drawn would overwrite the default one.
  working.archiveIdGenerator = utils::EntityId::Generator();
  const WizardSnapshot snapshot = TakeWizardSnapshot(working);
  Dvr barn = NewDvr("Barn");
  barn.externalArchiveUrl = QStringLiteral("isapi://barn");
  working.dvrs.push_back(barn);
  trovix::ApplicationSettings out;
  MergeWizardResult(working, snapshot, false, out);
  EXPECT_EQ(Dvrs(out).back(), "Barn#2 [] [] a1");
  // Barn's archive lands on 1, the first id after the default. The archives at 0 and 7 keep their
  // paths.
  EXPECT_EQ(Archives(out), std::vector<std::string>({"0:/data/archive", "1:isapi://barn", "7:isapi://hall/archive"}));
  EXPECT_TRUE(out.archives.at(trovix::kDefaultArchiveId).isDefault);
  // The fixture's helper sets no uuid, but the merge has to give one to each device archive it
  // creates.
  EXPECT_FALSE(out.archives.at(Id(1)).uuid.isEmpty());
}

}  // namespace
