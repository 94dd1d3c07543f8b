/*
 * Works on path texts alone, by splitting at slashes and rebuilding. join and resolve first glue
 * their parts together and leave the cleaning to normalize, while dirname, basename and extname
 * only strip trailing slashes and cut at the last separator, so "." and ".." segments stay as they
 * are there.
 */
#include "bridge/path_ops.h"

namespace tessaryn::bridge::path_ops {

namespace {

// Stops at one character so that the root survives: "//" becomes "/", and an empty path stays
// empty.
std::string_view without_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return path;
}

}  // namespace

bool is_absolute(std::string_view path) {
    return path.starts_with('/');
}

std::string normalize(std::string_view path) {
    const bool absolute = is_absolute(path);
    std::vector<std::string_view> segments;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (segment.empty() || segment == ".") {
            continue;
        }
        if (segment == "..") {
            // A ".." removes the segment before it unless that is itself a kept "..". With nothing
            // to remove, it is dropped under the root and kept in a relative path: "/a/b/../c"
            // gives "/a/c", "../../a" stays as it is.
            if (!segments.empty() && segments.back() != "..") {
                segments.pop_back();
            } else if (!absolute) {
                segments.push_back(segment);
            }
            continue;
        }
        segments.push_back(segment);
    }
    std::string normalized = absolute ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) {
            normalized += '/';
        }
        normalized += segments[i];
    }
    return normalized.empty() ? "." : normalized;
}

// An absolute later part does not start afresh as it does in resolve: "a" and "/b" give "a/b".
std::string join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) {
        if (part.empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += '/';
        }
        joined += part;
    }
    return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view current_directory) {
    std::string resolved;
    // Walking backwards, "a", "/b", "c" grows from "c" to "/b/c" and stops there, so "a" is never
    // looked at.
    for (auto part = parts.rbegin(); part != parts.rend() && !is_absolute(resolved); ++part) {
        if (part->empty()) {
            continue;
        }
        resolved = resolved.empty() ? *part : *part + "/" + resolved;
    }
    if (!is_absolute(resolved)) {
        resolved = std::string(current_directory) + "/" + resolved;
    }
    return normalize(resolved);
}

std::string dirname(std::string_view path) {
    path = without_trailing_slashes(path);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    // Stripping again handles repeated separators: "a//b" is cut to "a/" and then to "a".
    return std::string(without_trailing_slashes(path.substr(0, slash)));
}

std::string basename(std::string_view path, std::optional<std::string_view> suffix) {
    path = without_trailing_slashes(path);
    const std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The name must be longer than the suffix, so ".txt" without ".txt" stays ".txt" and does not
    // become empty.
    if (suffix && !suffix->empty() && name.size() > suffix->size() && name.ends_with(*suffix)) {
        name.remove_suffix(suffix->size());
    }
    return std::string(name);
}

std::string extname(std::string_view path) {
    const std::string name = basename(path);
    const std::size_t dot = name.rfind('.');
    // A dot at the start marks a hidden file, not an extension; "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0) {
        return "";
    }
    return name.substr(dot + 1);
}

}  // namespace tessaryn::bridge::path_ops
