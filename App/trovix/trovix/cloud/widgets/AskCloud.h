// How a page or dialog asks the cloud. While the request runs on a thread of
// its own (RunCloudRequest), the page is disabled and shows the wait cursor;
// the GUI thread goes on painting, running timers and closing windows, and
// holds back the user's clicks and keys until the request is done. Page and
// cursor are back before the result is handed on, so a message shows over an
// idle page.
//
//   const std::optional<ServerLinkResult> link =
//       AskCloud<ServerLinkResult>(this, [&] { return LinkServerToAccount(...); });
//   if (!link) return false;  // the page went away meanwhile: touch nothing
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace trovix {

// Runs the request for the page; false when the page was deleted, or its
// window closed, while the request ran. The request must not touch the page.
bool RunCloudRequestForPage(QWidget* page, const std::function<void()>& request);

// The request's result; none when the page went away meanwhile.
template <typename Result>
std::optional<Result> AskCloud(QWidget* page, const std::function<Result()>& request) {
  std::optional<Result> result;
  if (!RunCloudRequestForPage(page, [&result, &request] { result = request(); })) return std::nullopt;
  return result;
}

}  // namespace trovix
