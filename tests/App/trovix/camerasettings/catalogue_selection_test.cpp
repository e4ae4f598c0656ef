// The General page's catalogue choice without a screen: which list each kind
// of device offers, the templates a catalogue model gives, and a device of no
// catalogue maker keeping its own addresses through the choice and a typed
// PTZ URL. The catalogue is the test dictionary next to the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camerasettings/CatalogueChoice.h"
#include "camerasettings/CatalogueSelection.h"
#include "camerasettings/GeneralPageModel.h"
#include "platform/vscore/utils/string_pair_list.h"

namespace trovix {
namespace {

// What the chosen updater describes once the page hands it the connection
// fields, as every edit of them does.
utils::StringPairList Connection() {
  utils::StringPairList params;
  params.AddValue("host", "127.0.0.2");
  return params;
}

introspection::CameraDescription Described(const CatalogueSelection& selection) {
  selection.Camera()->FastUpdate(Connection());
  return selection.Camera()->GetDeviceInfo().Value();
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(CatalogueSelection, EachKindOfDeviceListsItsOwnCatalogue) {
  CatalogueSelection cameras;
  EXPECT_TRUE(Has(cameras.Manufacturers(), "Acme"));
  EXPECT_TRUE(Has(cameras.Models("Acme"), "Cam100"));
  EXPECT_FALSE(Has(cameras.Models("Acme"), "Dvr4"));

  CatalogueSelection dvrs;
  dvrs.SetKind(true, false);
  EXPECT_TRUE(dvrs.UsesDvrCatalogue());
  EXPECT_TRUE(Has(dvrs.Manufacturers(), "OnlyDvrs"));
  EXPECT_TRUE(Has(dvrs.Models("Acme"), "Dvr4"));
  EXPECT_FALSE(Has(dvrs.Models("Acme"), "Cam100"));
  dvrs.Select("Acme", QStringLiteral("Dvr4"), GeneralPageModel());
  ASSERT_TRUE(dvrs.Dvr());
  EXPECT_FALSE(dvrs.Camera());
  dvrs.Dvr()->FastUpdate(Connection());
  EXPECT_EQ(dvrs.Dvr()->GetDeviceInfo().Value().channels, (std::vector<std::uint32_t>{4, 8, 16}));
}

TEST(CatalogueSelection, ACatalogueModelGivesTheRowsItsTemplatesNeed) {
  const struct {
    const char* model;
    bool port;
    bool httpPort;
  } kCases[] = {
      {"Cam100", true, false}, {"Cam200", true, true},  // its motion and device-info addresses use the HTTP port
  };
  for (const auto& c : kCases) {
    CatalogueSelection selection;
    selection.Select("Acme", QString::fromLatin1(c.model), GeneralPageModel());
    ASSERT_TRUE(selection.Camera()) << c.model;
    EXPECT_FALSE(selection.UsesCustomUpdater()) << c.model;
    Described(selection);
    const CatalogueSelection::AdvancedRows rows = selection.RowsFor(QStringLiteral("rtsp://127.0.0.2/live"));
    EXPECT_EQ(rows.port, c.port) << c.model;
    EXPECT_EQ(rows.httpPort, c.httpPort) << c.model;
    EXPECT_FALSE(rows.channel) << c.model;
  }
}

TEST(CatalogueSelection, ADeviceOfNoCatalogueMakerKeepsItsOwnAddresses) {
  GeneralPageModel model;
  model.urls.urlHigh = QStringLiteral("rtsp://127.0.0.2/own");
  model.urls.urlMedium = QStringLiteral("rtsp://127.0.0.2/sub");
  model.externalArchiveUrl = QStringLiteral("http://127.0.0.2/edge");
  model.ptzUrl = "onvif-ptz://127.0.0.2:80";
  model.mdType = "onvif://127.0.0.2:80";

  CatalogueSelection selection;
  selection.Select(std::string(), DefaultModelText(), model);
  ASSERT_TRUE(selection.Camera());
  EXPECT_TRUE(selection.UsesCustomUpdater());
  introspection::CameraDescription own = Described(selection);
  EXPECT_EQ(own.urls.main, "rtsp://127.0.0.2/own");
  EXPECT_EQ(own.urls.medium, "rtsp://127.0.0.2/sub");
  EXPECT_EQ(own.archive, "http://127.0.0.2/edge");
  EXPECT_EQ(own.ptz, "onvif-ptz://127.0.0.2:80");
  EXPECT_EQ(own.md, "onvif://127.0.0.2:80");

  // A typed PTZ URL: the archive and motion addresses stay.
  selection.TakePtzUrl("onvif-ptz://127.0.0.2:8080", model);
  own = Described(selection);
  EXPECT_EQ(own.ptz, "onvif-ptz://127.0.0.2:8080");
  EXPECT_EQ(own.archive, "http://127.0.0.2/edge");
  EXPECT_EQ(own.md, "onvif://127.0.0.2:80");

  // A catalogue model's updater is not replaced by a typed PTZ URL.
  selection.Select("Acme", QStringLiteral("Cam100"), model);
  const auto catalogue = selection.Camera();
  selection.TakePtzUrl("onvif-ptz://127.0.0.2:8080", model);
  EXPECT_EQ(selection.Camera(), catalogue);
}

}  // namespace
}  // namespace trovix
