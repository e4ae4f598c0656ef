// Constants of the build that the desktop program shows to the user.
#pragma once

// The product's display name: window and message box titles.
inline constexpr char kProductName[] = "Korvane Server";

// The cloud REST API's base URL, in its HTTPS and HTTP forms; the desktop
// settings choose one by their secure-connection option.
inline constexpr char kCloudApiBaseUrlHttps[] = "https://api.korvane.com/";
inline constexpr char kCloudApiBaseUrlHttp[] = "http://api.korvane.com/";
