// The main window's device tree over bench_config's configuration (1,000 IP
// cameras, 50 DVRs of 16 channels, 20 archives): RebuildCategories (which
// loads every category from the settings) and RefreshCategories, as the window
// runs them at start and after the settings dialog. Measured against a 16.7 ms
// frame (goal: within one frame) and against a bare QTreeWidget filled with as
// many items (text and icon each), in the same run. Runs offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QIcon>
#include <QTreeWidget>

#include <json/reader.h>

#include <cstdio>
#include <cstdlib>

#include "common/AppPaths.h"
#include "config/ApplicationSettingsJson.h"
#include "config_document.h"
#include "fake_roster_window.h"
#include "platform/vscore/media/simulated/webcam_grabber.h"
#include "ratio_reporter.h"

namespace {

constexpr double kFrameMs = 1000.0 / 60.0;

// A window over the device tree whose save writes no file.
using BenchWindow = test_support::FakeRosterWindow;

const trovix::ApplicationSettings& BenchSettings() {
  static const trovix::ApplicationSettings settings = [] {
    Json::Value document;
    const std::string text = MakeConfiguration(1000, 50, 20);
    if (!Json::Reader().parse(text, document)) std::abort();
    trovix::ApplicationSettings result;
    trovix::ApplicationSettingsFromJson(document, result);
    return result;
  }();
  return settings;
}

// The items a tree of these settings shows below its three groups.
struct ItemCount {
  int cameras = 0;
  int dvrs = 0;
  int channels = 0;
};

ItemCount CountItems(const trovix::ApplicationSettings& settings) {
  ItemCount count;
  for (const auto& camera : settings.ipCameras) (camera.dvrId.IsValid() ? count.channels : count.cameras)++;
  count.dvrs = static_cast<int>(settings.dvrs.size());
  return count;
}

void DeviceTree(benchmark::State& state) {
  BenchWindow window;
  for (auto _ : state) {
    state.PauseTiming();
    window.GetSettings() = BenchSettings();
    state.ResumeTiming();
    window.RebuildCategories();
    window.RefreshCategories();
  }
}

void BareTree(benchmark::State& state) {
  const ItemCount count = CountItems(BenchSettings());
  QTreeWidget tree;
  tree.setHeaderHidden(true);
  const QIcon group(trovix::GetResourcePath("ipcam_group.png"));
  const QIcon device(trovix::GetResourcePath("ipcam_add.png"));
  const auto add = [](QTreeWidgetItem* parent, const QString& text, const QIcon& icon) {
    auto* item = new QTreeWidgetItem(parent);
    item->setData(0, Qt::DisplayRole, text);
    item->setData(0, Qt::DecorationRole, icon);
    return item;
  };
  for (auto _ : state) {
    tree.clear();
    auto* cameras = new QTreeWidgetItem(&tree, QStringList("IP cameras"));
    cameras->setIcon(0, group);
    for (int i = 0; i < count.cameras; ++i) add(cameras, QString::number(i), device);
    auto* dvrs = new QTreeWidgetItem(&tree, QStringList("DVRs/NVRs"));
    dvrs->setIcon(0, group);
    const int perDvr = count.dvrs > 0 ? count.channels / count.dvrs : 0;
    for (int d = 0; d < count.dvrs; ++d) {
      QTreeWidgetItem* dvr = add(dvrs, QString::number(d), device);
      for (int c = 0; c < perDvr; ++c) add(dvr, QString::number(c), device);
    }
    auto* webcams = new QTreeWidgetItem(&tree, QStringList("Webcams"));
    webcams->setIcon(0, group);
    tree.expandAll();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The machine's webcams take no part.
  webcam_grabber::testing::SetWebcams({});

  constexpr int kRepetitions = 5;
  benchmark::RegisterBenchmark("device tree/ours", DeviceTree)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Repetitions(kRepetitions)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("device tree/bare QTreeWidget", BareTree)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Repetitions(kRepetitions)
      ->ReportAggregatesOnly(true);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const ItemCount count = CountItems(BenchSettings());
  std::printf("tree: %d IP cameras, %d DVRs, %d channels\n", count.cameras, count.dvrs, count.channels);
  const double ours = reporter.Median("device tree/ours");
  if (ours > 0) std::printf("ratio device tree / 16.7 ms frame (goal <= 1.0): %.2f\n", ours / kFrameMs);
  reporter.PrintRatio("device tree / bare QTreeWidget", "device tree/ours", "device tree/bare QTreeWidget");
  return 0;
}
