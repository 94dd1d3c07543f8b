/*
 * Answers a page's requests to custom URI schemes with the shell's own handlers. register_schemes
 * ties each scheme to a SchemeBinding; on_scheme_request then gathers the request's method,
 * headers and body, calls the handler at once and either sends its answer back or, when there is
 * none, hands a reference to the window. PendingSchemeRequests holds those references until the
 * window reports a new page or a lost web process, or until newer requests push them out. Schemes
 * have to be registered before the context's first load, or that load finds no handler.
 */
#include "runtime/gtk/scheme_marshalling.h"

#include <libsoup/soup.h>

#include <string>
#include <utility>

#include "runtime/gtk/web_view_window.h"
#include "runtime/scheme_response_headers.h"

namespace tessaryn::runtime {

namespace {

// One per registered scheme, owned by the web context and deleted by the callback given in
// register_schemes. The window is held weakly so that the context does not keep it alive; the
// handler is a copy, independent of the options it came from.
struct SchemeBinding {
    std::weak_ptr<WebViewWindow> view;
    SchemeHandler handler;
};

std::vector<Header> request_headers(WebKitURISchemeRequest* request) {
    std::vector<Header> headers;
    SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request);
    if (soup_headers == nullptr) {
        return headers;
    }
    soup_message_headers_foreach(
        soup_headers,
        [](const char* name, const char* value, gpointer data) {
            static_cast<std::vector<Header>*>(data)->push_back(Header{name, value});
        },
        &headers);
    return headers;
}

// Reads to the end of the stream, blocking between chunks: 40000 bytes take at least three reads,
// since one returns at most 16384. A request without a body has no stream and gives an empty
// string.
std::string request_body(WebKitURISchemeRequest* request) {
    auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    std::string body;
    if (!stream) {
        return body;
    }
    char buffer[16384];
    for (;;) {
        const gssize read =
            g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
        if (read <= 0) {
            break;
        }
        body.append(buffer, static_cast<std::size_t>(read));
    }
    return body;
}

SchemeRequest scheme_request(WebKitURISchemeRequest* request, const char* uri) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    return SchemeRequest{uri, method != nullptr ? method : "GET", request_headers(request),
                         request_body(request)};
}

void finish_with_error(WebKitURISchemeRequest* request, GQuark domain, int code,
                       const char* message) {
    const GErrorPtr error(g_error_new_literal(domain, code, message));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

// Escapes that decode to bytes outside UTF-8 (or to NUL) are the handlers' to read.
bool is_valid_request_uri(const char* uri) {
    // With G_URI_FLAGS_ENCODED the escapes stay as written, so an address holding %FF or %00 can
    // pass here.
    return g_uri_is_valid(
        uri, static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED), nullptr);
}

// g_bytes_new copies the body, because WebKit may read the stream after the SchemeResponse it came
// from is gone.
GObjectPtr<GInputStream> body_stream(const std::string& body) {
    const GBytesPtr bytes(g_bytes_new(body.data(), body.size()));
    return GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
}

using SoupHeadersPtr = GUniquePtr<SoupMessageHeaders, soup_message_headers_unref>;

SoupHeadersPtr soup_response_headers(const std::vector<Header>& headers) {
    SoupHeadersPtr list(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    for (const auto& header : headers) {
        // Append, not replace: a name listed twice stays twice.
        soup_message_headers_append(list.get(), header.name.c_str(), header.value.c_str());
    }
    return list;
}

void finish_with_response(WebKitURISchemeRequest* request, const SchemeResponse& response) {
    GObjectPtr<GInputStream> stream = body_stream(response.body);
    auto answer = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
    webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status),
                                          nullptr);
    const EngineResponseHeaders headers = engine_response_headers(response.headers);
    if (headers.content_type) {
        webkit_uri_scheme_response_set_content_type(answer.get(), headers.content_type->c_str());
    }
    // The response takes the list over ("transfer full").
    webkit_uri_scheme_response_set_http_headers(answer.get(),
                                                soup_response_headers(headers.headers).release());
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* binding = static_cast<SchemeBinding*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (uri == nullptr) {
        finish_with_error(request, G_FILE_ERROR, G_FILE_ERROR_FAILED, "Could not get uri.");
        return;
    }
    if (!is_valid_request_uri(uri)) {
        finish_with_error(request, G_URI_ERROR, G_URI_ERROR_FAILED,
                          "Internal server error: could not create request.");
        return;
    }
    const SchemeRequest value = scheme_request(request, uri);
    auto view = binding->view.lock();
    // The lock taken above keeps the window alive while the handler runs; the handler gets null
    // when the window is already gone.
    std::optional<SchemeResponse> response = binding->handler(value, view.get());
    if (!response) {
        if (view) {
            // A reference of our own keeps the request open after this callback returns.
            view->keep_pending(GObjectPtr<WebKitURISchemeRequest>::retain(request));
        }
        return;
    }
    finish_with_response(request, *response);
}

}  // namespace

void register_schemes(WebKitWebContext* context, const std::vector<UriScheme>& schemes,
                      const std::shared_ptr<WebViewWindow>& view) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const auto& scheme : schemes) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.name.c_str());
        webkit_web_context_register_uri_scheme(
            context, scheme.name.c_str(), on_scheme_request,
            new SchemeBinding{view, scheme.handler},
            [](gpointer data) { delete static_cast<SchemeBinding*>(data); });
    }
}

void finish_unanswered(WebKitURISchemeRequest* request) {
    finish_with_error(request, G_IO_ERROR, G_IO_ERROR_CANCELLED, "the request was not answered");
}

void PendingSchemeRequests::keep(GObjectPtr<WebKitURISchemeRequest> request) {
    // Checked before the push, so the list never grows past the limit: with 64 held, the 65th ends
    // and removes the first, and 64 remain.
    if (m_requests.size() >= limit) {
        finish_unanswered(m_requests.front().get());
        m_requests.erase(m_requests.begin());
    }
    m_requests.push_back(std::move(request));
}

void PendingSchemeRequests::finish_all() {
    for (const auto& request : m_requests) {
        finish_unanswered(request.get());
    }
    m_requests.clear();
}

}  // namespace tessaryn::runtime
