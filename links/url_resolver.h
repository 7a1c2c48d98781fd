// Turning a reference a page makes into the URL a browser would load.
//
// Every place where written text becomes an address goes through here:
// a page's links and its <base href>, a redirect's Location, sitemap
// entries, robots.txt paths and the site URL that maps pages back to their
// files. The browser's reading of the reference comes first (blanks and
// control bytes at the ends trimmed, tabs and line breaks removed, "\" read
// as "/" in http, https, ftp and file URLs, "http:g" read as relative to an
// http page, any run of slashes before a host taken as "//"); then RFC
// 3986's resolution, which uriparser does; then the browser's spelling of
// the result (its percent-encode sets with upper-case hex, a query's
// letters in the page's charset, scheme and host in lower case, the
// scheme's own port and an empty path dropped). Escapes already written
// stay as they were, in their own letter case.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quimbel {

// `reference` resolved against `base`, an absolute URL (itself read as a
// browser reads one). `charset` is the charset of the page the reference
// stands in (its name as iconv knows it; empty for UTF-8): a query's
// non-ASCII letters are escaped as that charset's bytes, as browsers do.
// Nothing when the base has no scheme, or the result is no URL (a port
// that is not a number, a host of http without a name).
std::optional<std::string> ResolveUrl(std::string_view base, std::string_view reference,
                                      std::string_view charset = {});

// An absolute URL as a browser spells it: `url` resolved against itself.
std::optional<std::string> NormalizeUrl(std::string_view url);

// Whether a scheme (any letter case) is one of those the URL Standard
// reads with hosts and "\" as "/": http, https, ftp, ws, wss and file.
bool IsSpecialScheme(std::string_view scheme);

// The URL with the password of its user information shown as "***"
// ("https://me:***@host/"), for reports and logs: a password given in a
// start address goes to its server only. Any other text is returned as it
// is.
std::string WithoutPassword(std::string_view url);

// The URL as a run asks for it, once: the fragment dropped. Scheme and
// host are already in lower case in a resolved URL.
std::string_view RequestKeyOf(std::string_view url);

}  // namespace quimbel
