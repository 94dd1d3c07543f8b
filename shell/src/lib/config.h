// The compiled-in configuration. Nothing changes it at run time.
#pragma once

#include <cstddef>
#include <string_view>

#include "lib/deployment.h"

namespace tessaryn::config {

inline constexpr std::string_view product_name = "Tessaryn";
inline constexpr std::string_view version = "0.1.0";
inline constexpr std::string_view identifier = "com.corvane.tessaryn";
inline constexpr std::string_view package_description =
    "Tessaryn: web oyunlarımızı native hızında oynatan kabuk";
inline constexpr std::string_view package_authors = "";
inline constexpr std::string_view package_short_name = "tessaryn";

// The app scheme under which the embedded pages are served (tessaryn://localhost).
inline constexpr std::string_view app_scheme = "tessaryn";
inline constexpr std::string_view app_origin = "tessaryn://localhost";
inline constexpr std::string_view ipc_scheme = "ipc";

inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view main_window_title = "Tessaryn";
inline constexpr int main_window_width = 1280;
inline constexpr int main_window_height = 720;
// The main window asks for this page; the app-local origin answers it at its root.
inline constexpr std::string_view start_page = "index.html";
// The start page showing its error box at once, without probing (its script reads the fragment).
inline constexpr std::string_view start_page_error_address = "tessaryn://localhost#durdu";

inline constexpr std::size_t log_file_limit = 40000;

// content_security_policy and update_endpoint follow from the host settings: see deployment.h.

}  // namespace tessaryn::config
