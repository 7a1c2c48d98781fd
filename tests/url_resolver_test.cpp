#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "links/url_resolver.h"

namespace quimbel {
namespace {

struct Case {
  const char* base;
  const char* reference;
  const char* expected;  // nullptr: no URL
  const char* charset = "";
};

// Every example of RFC 3986 section 5.4 against its base (the empty one is below), "http:g" read
// as browsers do, "//g" as "http://g/": an http URL's empty path is "/" (its section 6.2.3).
constexpr std::string_view kRfcCases = R"(
g:h = g:h   g = http://a/b/c/g   ./g = http://a/b/c/g
g/ = http://a/b/c/g/   /g = http://a/g   //g = http://g/
?y = http://a/b/c/d;p?y   g?y = http://a/b/c/g?y   #s = http://a/b/c/d;p?q#s
g#s = http://a/b/c/g#s   g?y#s = http://a/b/c/g?y#s   ;x = http://a/b/c/;x
g;x = http://a/b/c/g;x   g;x?y#s = http://a/b/c/g;x?y#s   . = http://a/b/c/
./ = http://a/b/c/   .. = http://a/b/   ../ = http://a/b/
../g = http://a/b/g   ../.. = http://a/   ../../ = http://a/
../../g = http://a/g   ../../../g = http://a/g   ../../../../g = http://a/g
/./g = http://a/g   /../g = http://a/g   g. = http://a/b/c/g.
.g = http://a/b/c/.g   g.. = http://a/b/c/g..   ..g = http://a/b/c/..g
./../g = http://a/b/g   ./g/. = http://a/b/c/g/   g/./h = http://a/b/c/g/h
g/../h = http://a/b/c/h   g;x=1/./y = http://a/b/c/g;x=1/y   g;x=1/../y = http://a/b/c/y
g?y/./x = http://a/b/c/g?y/./x   g?y/../x = http://a/b/c/g?y/../x   g#s/./x = http://a/b/c/g#s/./x
g#s/../x = http://a/b/c/g#s/../x   http:g = http://a/b/c/g)";

// What browsers do where a crawl meets references the RFC does not cover.
const Case kCases[] = {
    {"http://a/b/c/d;p?q", "", "http://a/b/c/d;p?q"},
    // A fragment on a page that is not its folder's index stays on it.
    {"http://h/library/token.html", "#token.RSQB", "http://h/library/token.html#token.RSQB"},
    {"http://h/library/token.html", "#", "http://h/library/token.html#"},
    {"http://h/library/token.html?a=1", "?", "http://h/library/token.html?"},
    {"http://h/library/token.html#old", "", "http://h/library/token.html"},
    // A relative Location from a URL whose fragment holds a "/".
    {"http://h/m#x/y", "dest/1", "http://h/dest/1"},
    {"http://h//m", "x", "http://h//x"},
    {"http://u:p@h/a/b", "c", "http://u:p@h/a/c"},
    // Backslashes, blanks, tabs and line breaks as a browser reads them.
    {"http://h/dir/p.html", "a\\b\\c.html", "http://h/dir/a/b/c.html"},
    {"http://h/dir/p.html", "\\\\other\\x", "http://other/x"},
    {"http://h/dir/p.html", "a?x=\\", "http://h/dir/a?x=\\"},
    {"http://h/dir/p.html", " \t\x01 ./a\nb.html\r ", "http://h/dir/ab.html"},
    {"http://h/dir/p.html", "///other/x", "http://other/x"},
    {"http://h/dir/p.html", "http:/x", "http://h/x"},
    {"http://h/dir/p.html", "https:other/x", "https://other/x"},
    {"http://h/dir/p.html", "HTTP://Other.EXAMPLE:80/X", "http://other.example/X"},
    {"http://h/dir/p.html", "https://o:443/", "https://o/"},
    {"http://h/dir/p.html", "http://o:8080", "http://o:8080/"},
    {"http://h/dir/p.html", "http://o:/x", "http://o/x"},
    {"http://h/dir/p.html", "http://o:8x/", nullptr},
    {"http://h/dir/p.html", "http://o:70000/", nullptr},
    {"http://h/dir/p.html", "http:///", nullptr},
    {"http://h/dir/p.html", "http://a b/", nullptr},
    {"http://h/dir/p.html", "http://a%7Cb/", nullptr},
    {"http://h/dir/p.html", "http://Ex%61mple.TEST/", "http://example.test/"},
    {"http://h/dir/p.html", "http://caf\xC3\xA9.test/", "http://caf\xC3\xA9.test/"},
    {"http://h/dir/p.html", "http://[::1]:8080/x", "http://[::1]:8080/x"},
    {"http://h/dir/p.html", "mailto:a@b", "mailto:a@b"},
    {"http://h/dir/p.html", "ftp://f/x y", "ftp://f/x%20y"},
    // Escapes: new ones in upper case, written ones kept, odd ones left.
    {"http://h/dir/p.html", "a b\"<>`{}.html", "http://h/dir/a%20b%22%3C%3E%60%7B%7D.html"},
    {"http://h/dir/p.html", "%7e%2F", "http://h/dir/%7e%2F"},
    {"http://h/dir/p.html", "%zz%", "http://h/dir/%zz%"},
    {"http://h/dir/p.html", "a[b]|^", "http://h/dir/a[b]|^"},
    {"http://h/dir/p.html", "caf\xC3\xA9#\xC3\xA9 x", "http://h/dir/caf%C3%A9#%C3%A9%20x"},
    {"http://h/dir/p.html", "x?a'b c", "http://h/dir/x?a%27b%20c"},
    {"http://h/dir/p.html", "%2e%2E/x", "http://h/x"},
    {"http://h/dir/p.html", "..%2Fx", "http://h/dir/..%2Fx"},
    // A query in the page's charset; a letter it lacks as a reference.
    {"http://h/p.html", "s?q=caf\xC3\xA9", "http://h/s?q=caf%E9", "windows-1252"},
    {"http://h/p.html", "s?q=caf\xC3\xA9", "http://h/s?q=caf%C3%A9", "utf-8"},
    {"http://h/p.html", "s?q=\xE2\x82\xAC", "http://h/s?q=%80", "iso-8859-1"},
    {"http://h/p.html", "caf\xC3\xA9?q=\xE2\x82\xAC", "http://h/caf%C3%A9?q=%26%238364%3B",
     "iso-8859-2"},
    // No scheme in the base: nothing to resolve against.
    {"/dir/p.html", "a", nullptr},
};

// A resolved URL read again is itself: a hop's URL and the same link
// written in a page are one request.
TEST(UrlResolver, ResolvesAsRfc3986AndBrowsersDoToFixedPoints) {
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  std::istringstream rfc{std::string(kRfcCases)};
  std::vector<std::string> words(std::istream_iterator<std::string>(rfc), {});
  ASSERT_EQ(words.size(), 41u * 3);
  for (std::size_t i = 0; i + 2 < words.size(); i += 3)
    cases.push_back({"http://a/b/c/d;p?q", words[i].c_str(), words[i + 2].c_str()});
  for (const Case& c : cases) {
    const std::optional<std::string> resolved = ResolveUrl(c.base, c.reference, c.charset);
    EXPECT_EQ(resolved.value_or("(none)"), c.expected ? c.expected : "(none)")
        << c.base << " + " << c.reference;
    EXPECT_EQ(resolved ? NormalizeUrl(*resolved) : std::nullopt, resolved) << c.reference;
  }
}

TEST(UrlResolver, AnyReferenceResolvesToAUrlThatReadsBackAsItself) {
  // Random references of the letters that matter to a URL's reading.
  constexpr std::string_view kLetters =
      "ab:/?#[]@%2eE.\\ \t\n\x01\x7f\xc3\xa9<>\"'`{}|^=&;+-_~!$()*,";
  std::mt19937 random(20261208);
  for (int i = 0; i < 200000; ++i) {
    std::string reference;
    const std::size_t length = random() % 24;
    if (random() % 4 == 0) reference = std::string(random() % 2 ? "http:" : "foo:");
    for (std::size_t k = 0; k < length; ++k)
      reference += kLetters[random() % kLetters.size()];
    const auto resolved = ResolveUrl("http://h.test/a/b.html?q#f", reference, "windows-1252");
    if (!resolved) continue;
    for (const char c : *resolved)
      ASSERT_FALSE(static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
          << ::testing::PrintToString(reference) << " " << ::testing::PrintToString(*resolved);
    ASSERT_EQ(NormalizeUrl(*resolved).value_or("(none)"), *resolved)
        << ::testing::PrintToString(reference);
  }
}

TEST(UrlResolver, PasswordsAreNeverShown) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://me:secret@h.test/a?b#c", "https://me:***@h.test/a?b#c"},
      {"http://me:s:e@cret@h.test/", "http://me:***@h.test/"},
      {"http://me@h.test/", "http://me@h.test/"},
      {"http://h.test/a@b:c", "http://h.test/a@b:c"},
      {"http://h.test:8080/", "http://h.test:8080/"},
      {"/site/page.html", "/site/page.html"},
      {"mailto:me:x@h.test", "mailto:me:x@h.test"},
  };
  for (const auto& [url, shown] : cases)
    EXPECT_EQ(WithoutPassword(url), shown) << url;
}

}  // namespace
}  // namespace quimbel
