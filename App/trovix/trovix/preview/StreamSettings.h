// Which stream of a camera a preview shows: the mask (1 high, 2 medium, 4
// low) and, with mask 1, the preview substream instead of the high stream.
// Registered as the Qt meta type "trovix::StreamSettings": it is the item data of the
// preview dialog's quality list.
#pragma once

#include <QMetaType>

namespace trovix {

struct StreamSettings {
  int mask = 1;
  bool preview = false;

  friend bool operator==(const StreamSettings& a, const StreamSettings& b) {
    return a.mask == b.mask && a.preview == b.preview;
  }
  friend bool operator!=(const StreamSettings& a, const StreamSettings& b) { return !(a == b); }
};

}  // namespace trovix

Q_DECLARE_METATYPE(trovix::StreamSettings)
