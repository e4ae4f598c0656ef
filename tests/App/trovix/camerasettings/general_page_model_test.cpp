// The General page's model keeps the DVR channels as they were loaded, so
// that the channel records made while the dialog is open, and only those,
// give their ids back.
#include <gtest/gtest.h>

#include <vector>

#include "camerasettings/GeneralPageModel.h"

namespace trovix {
namespace {

ApplicationSettings::IpCamera Channel(int id) {
  ApplicationSettings::IpCamera channel;
  channel.id = utils::EntityId::FromInt(id);
  return channel;
}

std::vector<int> Ints(const std::vector<utils::EntityId>& ids) {
  std::vector<int> values;
  for (const utils::EntityId& id : ids) values.push_back(id.AsInt());
  return values;
}

// A DVR loaded with channel 10 in use and channel 12 set aside.
GeneralPageModel LoadedDvr() {
  Settings dvr;
  dvr.common.deviceType = Settings::kDeviceDvr;
  dvr.channelsSettings[QStringLiteral("1")] = Channel(10);
  dvr.disabledChannels[QStringLiteral("2")] = Channel(12);
  GeneralPageModel model;
  model.Load(dvr);
  return model;
}

TEST(GeneralPageModel, OnlyChannelsMadeSinceTheLoadAreNew) {
  GeneralPageModel model = LoadedDvr();
  EXPECT_EQ(model.enabledChannelCount, 1u);
  EXPECT_EQ(model.maxLoadedChannelId.AsInt(), 12);
  EXPECT_TRUE(model.NewChannelIds().empty());

  model.channelsSettings[QStringLiteral("3")] = Channel(13);
  model.disabledChannels[QStringLiteral("4")] = Channel(11);
  model.disabledChannels[QStringLiteral("5")] = Channel(14);
  EXPECT_EQ(Ints(model.NewChannelIds()), (std::vector<int>{13, 14}));
}

TEST(GeneralPageModel, DroppingSetAsideChannelsKeepsTheLoadedOnes) {
  GeneralPageModel model = LoadedDvr();
  model.disabledChannels[QStringLiteral("4")] = Channel(14);
  model.disabledChannels[QStringLiteral("6")] = ApplicationSettings::IpCamera();

  EXPECT_EQ(Ints(model.DropNewDisabledChannels()), (std::vector<int>{14}));
  ASSERT_EQ(model.disabledChannels.size(), 1u);
  EXPECT_EQ(model.disabledChannels.begin()->first, QStringLiteral("2"));
}

}  // namespace
}  // namespace trovix
