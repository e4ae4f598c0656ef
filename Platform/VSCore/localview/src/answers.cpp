/*
 * Builds the HTTP responses for plain texts, redirects and refused viewers. They all go through
 * MakeResponse, which applies SetAnswerHeaders first; an answer with another body type can call
 * SetAnswerHeaders on its own fields.
 */
#include "answers.h"

namespace local_view {

namespace http = boost::beast::http;

void SetAnswerHeaders(http::fields& fields) {
  fields.set(http::field::server, "localview");
  fields.set(http::field::cache_control, "no-store");
  fields.set("X-Content-Type-Options", "nosniff");
  fields.set("X-Frame-Options", "DENY");
  fields.set("Referrer-Policy", "no-referrer");
  // The blob: source lets a video element play from an object URL that the page's script creates.
  fields.set("Content-Security-Policy",
             "default-src 'self'; media-src 'self' blob:; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; "
             "form-action 'self'");
}

Response MakeResponse(const Request& request, http::status status, const std::string& contentType, std::string body) {
  Response response(status, request.version());
  SetAnswerHeaders(response);
  response.set(http::field::content_type, contentType);
  response.keep_alive(request.keep_alive());
  response.body() = std::move(body);
  // Must follow the body assignment, since it sets Content-Length from the body's size.
  response.prepare_payload();
  return response;
}

Response Text(const Request& request, http::status status, const std::string& text) {
  return MakeResponse(request, status, "text/plain; charset=utf-8", text + "\n");
}

// Status 303 makes the browser fetch the location with GET, even after a posted form.
Response Redirect(const Request& request, const std::string& location) {
  Response response = MakeResponse(request, http::status::see_other, "text/plain; charset=utf-8", std::string());
  response.set(http::field::location, location);
  return response;
}

Response TooManyViewers(const Request& request) {
  return Text(request, http::status::service_unavailable, "Too many viewers");
}

}  // namespace local_view
