// "ONVIF event settings": the edit of one configured custom event: display
// name, type, the data item and the value of it that makes the event active,
// and the auto-repeat mode. The topic is shown read-only. A data item whose
// schema type has a fixed list of values gets a drop-down list; any other is
// typed in.
//
//   OnvifEventSettings dialog(params, missingOnDevice, nullptr);
//   if (dialog.exec() == QDialog::Accepted) params = dialog.GetEventParams();
#pragma once

#include <QDialog>
#include <QMap>
#include <QString>
#include <memory>

#include "events/OnvifSchemaTypes.h"

namespace Ui {
class OnvifEventSettings;
}

namespace trovix {

class OnvifEventSettings final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(OnvifEventSettings)

 public:
  // One custom event as the dialog edits it (the JSON members in brackets).
  struct EventParams {
    QString humanName;                        // "name"
    QString topic;                            // "topic"
    QString repeat = QStringLiteral("auto");  // "repeat": "auto", "on", "off"
    QString type = QStringLiteral("alarm");   // "type": "alarm", "motion", "sound"
    QString channelSource;                    // "channelId" "source"
    QString channelType;                      // "channelId" "type"
    QString dataName;                         // "data" "name"
    QString dataValue;                        // "data" "activeValue"
    QMap<QString, QString> availableData;     // "availableData": item name to type name
  };

  // With missingOnDevice a warning says the device does not offer the event.
  // The value lists come from the table (the program's own by default).
  OnvifEventSettings(const EventParams& params, bool missingOnDevice, QWidget* parent,
                     const OnvifSchemaTypeTable& types = GetOnvifSchemaTypeTable());
  ~OnvifEventSettings() override;

  // The record as edited; the channel and the available data pass through.
  EventParams GetEventParams() const;

 public slots:
  // Shows the value editor that fits the selected data item.
  void OnDataNameChanged(int idx);
  // Accepting checks the name, topic, data item and value first; a missing
  // one is explained in a message box and the dialog stays open.
  void done(int result) override;

 private:
  // The selected data item's type has a list of values.
  bool HasValueList() const;

  std::unique_ptr<Ui::OnvifEventSettings> ui_;
  EventParams params_;
  const OnvifSchemaTypeTable& types_;
};

}  // namespace trovix
