// The service's stand-in (shell/tools/stand_in) under the names the tests use.
#pragma once

#include "stand_in/site.h"
#include "stand_in/tls.h"

namespace tessaryn::e2e {

using stand_in::colour_page;
using stand_in::request_to;
using stand_in::RequestMatcher;
using stand_in::Site;
using stand_in::SiteHandler;
using stand_in::SiteRequest;
using stand_in::SiteResponse;
using stand_in::TlsFiles;
using stand_in::update_endpoint_path;

}  // namespace tessaryn::e2e
