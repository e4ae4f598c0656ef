// The service's answers: every one carries the headers that keep a browser
// from framing, sniffing or caching the pages.
#pragma once

#include <boost/beast/http.hpp>
#include <string>

namespace local_view {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

// The headers every answer carries, whatever its body.
void SetAnswerHeaders(boost::beast::http::fields& fields);
Response MakeResponse(const Request& request, boost::beast::http::status status, const std::string& contentType,
                      std::string body);
Response Text(const Request& request, boost::beast::http::status status, const std::string& text);
Response Redirect(const Request& request, const std::string& location);
// A viewer over `limit` or `liveLimit`: told plainly, nobody else is touched.
Response TooManyViewers(const Request& request);

}  // namespace local_view
