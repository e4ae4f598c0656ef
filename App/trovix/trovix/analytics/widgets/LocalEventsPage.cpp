/*
 * Edits where local events are stored and for how long, moving three values between a JSON object
 * and the widgets. Whether analytics modules exist is asked once, at construction, and without
 * them Load and Save return at once, leaving the JSON untouched. The check box drives UpdateView,
 * which enables or disables the other fields but keeps their contents, so Save can write them in
 * either state.
 */
#include "analytics/widgets/LocalEventsPage.h"

#include <QDir>
#include <QFileInfo>

#include "analytics/AnalyticsJson.h"
#include "analytics/AnalyticsModules.h"
#include "analytics/widgets/PageHelpers.h"
#include "common/AppPaths.h"
#include "ui_LocalEventsPage.h"

namespace trovix {

namespace {

const char kDatabaseName[] = "local-event-storage.db";

}  // namespace

LocalEventsPage::LocalEventsPage(QWidget* parent)
    : AnalyticsPage(parent, std::string()),
      ui_(std::make_unique<Ui::LocalEventsPage>()),
      enabled_(HasAnalyticsModules()) {
  ui_->setupUi(this);
  connect(ui_->cbUseLocalStorage, &QCheckBox::toggled, this, &LocalEventsPage::UpdateView);
  connect(ui_->tbDbPath, &QToolButton::clicked, this, &LocalEventsPage::ChooseDirectory);
  FillTimeUnits(ui_->cbTimeLimit, "LocalEventsPage");
  UpdateView(true);
  ReportUserEdits();
}

LocalEventsPage::~LocalEventsPage() = default;

QString LocalEventsPage::DefaultDatabasePath() {
  return GetDataDir() + QDir::separator() + QLatin1String(kDatabaseName);
}

void LocalEventsPage::Load(const Json::Value& value) {
  if (!enabled_) return;
  ui_->cbUseLocalStorage->setChecked(ReadJsonBool(value, "useLocalStorage", true));
  ui_->leDbPath->setText(ReadJsonQString(value, "dbPath", DefaultDatabasePath()));
  // Three days is set first, as row 0 holds "d". A limit that cannot be parsed then shows this
  // default and not what an earlier Load left.
  ui_->sbTimeLimit->setValue(3);
  ui_->cbTimeLimit->setCurrentIndex(0);
  if (const std::optional<TimeLimit> limit = ParseTimeLimit(ReadJsonString(value, "timeLimit", "3d"))) {
    const int unit = ui_->cbTimeLimit->findData(limit->unit);
    // Number and unit are taken together or not at all: 90 with an unknown unit would otherwise
    // appear as 90 days. A limit parsed as 12 and "h" selects row 1.
    if (unit >= 0) {
      ui_->sbTimeLimit->setValue(limit->number);
      ui_->cbTimeLimit->setCurrentIndex(unit);
    }
  }
}

void LocalEventsPage::Save(Json::Value& value) const {
  if (!enabled_) return;
  MakeJsonObject(value);
  WriteJsonBool(value, "useLocalStorage", ui_->cbUseLocalStorage->isChecked());
  value["dbPath"] = JsonText(ui_->leDbPath->text());
  // The unit comes from the row's data, the plain letter, because the row's text is translated.
  value["timeLimit"] = JsonTimeLimit(JsonMember(value, "timeLimit"), ui_->sbTimeLimit->value(),
                                     ui_->cbTimeLimit->currentData().toString());
}

void LocalEventsPage::ChooseDirectory() {
  // With "/mnt/x" chosen, "/data/events.db" becomes "/mnt/x/events.db", while "/data/" has no file
  // name and becomes "/mnt/x/local-event-storage.db".
  const QFileInfo current(ui_->leDbPath->text());
  // A path without a file name keeps the default one: the setting names a
  // file, never a directory.
  const QString name = current.fileName().isEmpty() ? QLatin1String(kDatabaseName) : current.fileName();
  const QString directory = AskForDirectory(this, current.path());
  if (directory.isEmpty()) return;
  ui_->leDbPath->setText(QDir::toNativeSeparators(directory + QLatin1Char('/') + name));
  // QLineEdit::setText does not emit textEdited, so the change is announced here. A cancelled
  // dialog has returned before this point.
  emit Changed();
}

void LocalEventsPage::UpdateView(bool use) {
  for (QWidget* field :
       std::initializer_list<QWidget*>{ui_->sbTimeLimit, ui_->cbTimeLimit, ui_->leDbPath, ui_->tbDbPath}) {
    field->setEnabled(use);
  }
}

}  // namespace trovix
