// quimbel-cli over nginx serving 1,000 generated pages, about 50,000 links written every way, and
// a second server: the run finds exactly what was planted and fetches nothing extra, nor twice.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>

#include "links/markdown_links.h"
#include "store/store.h"
#include "tests/cli_runner.h"
#include "tests/nginx_fixture.h"

namespace quimbel {
namespace {

constexpr int kPages = 1000;

using Row = std::tuple<std::string, std::string, std::string>;  // file, url, reason

struct GeneratedSite {
  std::map<std::string, std::string> files;  // the site's server
  std::map<std::string, std::string> other;  // the second server
  std::set<Row> broken;                      // the rows a run must give
};

// The link to page `n` written one of several ways.
std::string PageLink(int n, int form, const std::string& site) {
  const std::string name = "p" + std::to_string(n) + ".html";
  switch (form % 5) {
    case 0:
      return "<a href=\"" + name + "\">to " + name + "</a>";
    case 1:
      return "<a href='./" + name + "#s" + std::to_string(form % 4) + "'>section</a>";
    case 2:
      return "<a href=/site/" + name + ">bare</a>";
    case 3:
      return "<a href=\"" + site + "/site/" + name + "\">absolute</a>";
    default:
      // A query names another address: here one that is no page.
      return "<a class=x href = \"docs/topic?from=" + std::to_string(form) + "&amp;y=1\">q</a>" +
             "<a href=" + name + ">plain</a>";
  }
}

GeneratedSite Generate(const std::string& site, const std::string& other) {
  GeneratedSite g;
  const auto page_url = [&](int i) { return site + "/site/p" + std::to_string(i) + ".html"; };
  g.files["robots.txt"] = "User-agent: *\nDisallow: /site/private/\n";
  g.files["site/index.html"] = "<html><body>\n<a href=\"p0.html\">start</a>\n</body></html>\n";
  g.files["site/style.css"] = "body {}";
  g.files["site/img/a.png"] = "png";
  g.files["site/docs/topic"] = "no extension";
  g.files["site/orphan.html"] = "<a href=\"never-1.html\">never</a>";
  g.files["site/from-sitemap.html"] = "<a href=\"p1.html\">p1</a>";
  g.files["sitemap.xml"] = "<?xml version=\"1.0\"?>\n<urlset>\n<url><loc>" + site +
                           "/site/from-sitemap.html</loc></url>\n<url><loc>" + page_url(2) +
                           "</loc></url>\n</urlset>\n";
  g.files["site/private/a.html"] = "<a href=\"../private-only.html\">secret</a>";
  g.files["site/private-only.html"] = "<a href=\"never-2.html\">never</a>";
  // The server moves "guide" to "guide/": the page is read there, and "./" is the same page.
  g.files["site/guide/index.html"] = "<a href=\"./\">self</a>\n<a href=\"../p1.html\">p1</a>\n";
  // Resolved against a page that is not its folder's index: all good but one anchor.
  g.files["site/ref/index.html"] = "<p>the folder's own page</p>";
  g.files["site/ref/sub/x.html"] = "<p>x</p>";
  g.files["site/ref/page.html"] =
      "<h2 id=\"sec\">S</h2>\n<a href=\"#sec\">a</a>\n<a href=\"#\">b</a>\n"
      "<a href=\"./\">d</a>\n<a href=\"../p1.html#s1\">e</a>\n<a href='sub\\x.html'>f</a>\n"
      "<a href=\" page.html#sec\">g</a>\n<a href=\"#nosuch\">h</a>\n";
  g.broken.insert({site + "/site/ref/page.html", "#nosuch", "Local Anchor Not Found"});
  for (int k = 0; k < 30; ++k)
    g.other["shared/" + std::to_string(k)] = "ok";
  for (int i = 0; i < kPages; ++i) {
    std::string body =
        "<!DOCTYPE html>\n<html><head><link rel=stylesheet href=\"/site/style.css\">"
        "</head><body>\n";
    for (int s = 0; s < 4; ++s)
      body += "<h2 id=\"s" + std::to_string(s) + "\">S</h2>\n";
    // Every page is reached: a chain through all, and a tree besides.
    const int targets[] = {(i + 1) % kPages,      (2 * i + 1) % kPages, (2 * i + 2) % kPages,
                           (i * 13 + 5) % kPages, (i * 7 + 3) % kPages, (i * 31 + 11) % kPages,
                           (i * 3 + 17) % kPages, (i + 500) % kPages,   (i * 11) % kPages,
                           (i * 17 + 1) % kPages};
    int form = i;
    for (const int t : targets)
      body += PageLink(t, form++, site) + "\n";
    for (int k = 0; k < 5; ++k) {
      const std::string name = "o/" + std::to_string(i) + "-" + std::to_string(k);
      g.other[name] = "ok";
      body += "<a href=\"" + other + "/" + name + "?q=" + std::to_string(k) + "\">other</a>\n";
    }
    for (int k = 0; k < 30; ++k)
      body += "<a href='" + other + "/shared/" + std::to_string(k) + "'>shared</a>\n";
    body +=
        "<img src=\"img/a.png\" alt=\"pic\">\n<a href=\"docs/topic\">topic</a>\n"
        "<a href=\"mailto:someone@example.org\">mail</a>\n";
    // A link the run must list with `reason`.
    const auto plant = [&](const std::string& url, const char* reason) {
      body += "<a href=\"" + url + "\">planted</a>\n";
      g.broken.insert({page_url(i), url, reason});
    };
    if (i % 97 == 0) plant("missing-" + std::to_string(i) + ".html", "HTTP Code 404 Not Found");
    if (i % 89 == 0) {
      plant("p" + std::to_string((i + 3) % kPages) + ".html#nope", "Local Anchor Not Found");
    }
    if (i % 83 == 0) plant(other + "/gone/" + std::to_string(i), "HTTP Code 404 Not Found");
    if (i == 5) body += "<a href=\"private/a.html\">private</a>\n";
    if (i == 9) body += "<a href=\"ref/page.html\">references</a>\n";
    // A moved link is listed, with where it went, for "replace" to use.
    if (i == 7) plant("guide", "HTTP Code 301 Moved Permanently");
    g.files["site/p" + std::to_string(i) + ".html"] = body + "</body></html>\n";
  }
  return g;
}

// How many times each path was asked for.
std::map<std::string, int> Counted(const std::vector<std::string>& paths) {
  std::map<std::string, int> times;
  for (const std::string& path : paths)
    ++times[path];
  return times;
}

std::set<Row> RowsOf(const std::string& json_text) {
  std::set<Row> rows;
  const auto json = nlohmann::json::parse(json_text);
  for (const auto& row : json["rows"])
    rows.insert({row["file"].get<std::string>(), row["url"].get<std::string>(),
                 row["reason"].get<std::string>()});
  return rows;
}

class CrawlSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      const testing::NginxServer::Options logged{{}, true};
      site_ = std::make_unique<testing::NginxServer>(std::map<std::string, std::string>{}, logged);
      other_ = std::make_unique<testing::NginxServer>(std::map<std::string, std::string>{}, logged);
    } catch (const std::exception& e) {
      GTEST_SKIP() << e.what();
    }
    generated_ = Generate(Address(*site_), Address(*other_));
    site_->AddFiles(generated_.files);
    other_->AddFiles(generated_.other);
  }

  static std::string Address(const testing::NginxServer& server) {
    return "http://127.0.0.1:" + std::to_string(server.port());
  }
  std::size_t Requests() const {
    return site_->RequestedPaths().size() + other_->RequestedPaths().size();
  }

  std::unique_ptr<testing::NginxServer> site_;
  std::unique_ptr<testing::NginxServer> other_;
  GeneratedSite generated_;
  Cli cli_;
};

// Between two runs one planted link is fixed and one new link breaks: --since-last lists the
// new one alone and counts the fixed one; a run that changed nothing lists nothing.
TEST_F(CrawlSiteTest, SinceLastListsWhatBrokeAndCountsWhatWasFixed) {
  const std::string start = Address(*site_) + "/site/";
  const std::string json = (cli_.io.path() / "report.json").string();
  ASSERT_EQ(cli_.Run({"-q", start}).status, 1);
  site_->AddFiles({{"site/missing-97.html", "now here"},
                   {"site/p9.html",
                    generated_.files.at("site/p9.html") + "<a href=\"gone-now.html\">new</a>\n"}});
  const std::string p9 = start + "p9.html";
  const struct {
    std::set<Row> rows;
    int fixed;
    int status;
  } runs[] = {{{{p9, "gone-now.html", "HTTP Code 404 Not Found"}}, 1, 1}, {{}, 0, 0}};
  for (const auto& run : runs) {
    const CliResult result = cli_.Run({"-q", "--since-last", "--output", "json=" + json, start});
    EXPECT_EQ(result.status, run.status) << result.err;
    EXPECT_EQ(result.err, "quimbel: since the last run: " + std::to_string(run.rows.size()) +
                              " new, " + std::to_string(run.fixed) + " fixed\n");
    const auto report = nlohmann::json::parse(testing::ReadFile(json));
    EXPECT_EQ(RowsOf(report.dump()), run.rows);
    EXPECT_EQ(report["fixed"], run.fixed);
    for (const auto& row : report["rows"])
      EXPECT_TRUE(row["new"].get<bool>());
  }
  // Without the history, rows and runs say nothing of it.
  const CliResult unrecorded = cli_.Run({"-q", "--no-history", "--output", "json=" + json, start});
  EXPECT_EQ(unrecorded.status, 1);
  const auto report = nlohmann::json::parse(testing::ReadFile(json));
  EXPECT_FALSE(report.contains("fixed"));
  EXPECT_FALSE(report["rows"][0].contains("new"));
}

TEST_F(CrawlSiteTest, FindsWhatWasPlantedFetchesOnceAndCachesOtherSites) {
  const std::string start = Address(*site_) + "/site/";
  const std::string cache = (cli_.io.path() / "cache.json").string();
  const std::string json = (cli_.io.path() / "report.json").string();
  const CliResult first = cli_.Run({"-q", "--cache", cache, "--output", "json=" + json, start});
  ASSERT_EQ(first.status, 1) << first.err;
  EXPECT_EQ(RowsOf(testing::ReadFile(json)), generated_.broken);

  // Each page once, robots.txt first; nothing it forbids, nothing unlinked.
  const std::vector<std::string> paths = site_->RequestedPaths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), "/robots.txt");
  const std::map<std::string, int> times = Counted(paths);
  for (const auto& [path, count] : times)
    EXPECT_EQ(count, 1) << path;
  EXPECT_EQ(times.count("/site/private/a.html"), 0u);  // its listing: RobotsTxtGovernsEveryRequest
  for (const char* seen :
       {"/site/ref/page.html", "/site/ref/", "/site/ref/sub/x.html", "/site/guide", "/site/guide/"})
    EXPECT_EQ(times.count(seen), 1u) << seen;
  for (const char* never : {"/site/private-only.html", "/site/orphan.html",
                            "/site/from-sitemap.html", "/site/never-1.html", "/site/index.html"})
    EXPECT_EQ(times.count(never), 0u) << never;
  for (int i = 0; i < kPages; ++i)
    EXPECT_EQ(times.count("/site/p" + std::to_string(i) + ".html"), 1u) << i;
  for (const auto& [path, count] : Counted(other_->RequestedPaths()))
    EXPECT_EQ(count, 1) << path;

  // A second run lists the same, asking nothing the cache holds: half the requests or fewer.
  const std::size_t first_requests = Requests();
  const CliResult second = cli_.Run({"-q", "--cache", cache, start});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, first.out);
  const std::size_t second_requests = Requests() - first_requests;
  EXPECT_LE(second_requests * 2, first_requests) << second_requests << " of " << first_requests;
  EXPECT_GT(second_requests, 0u);  // the site itself is always asked afresh

  // A sitemap reaches the page nothing links to, and lists its pages.
  const CliResult mapped =
      cli_.Run({"-q", "--depth", "0", "--sitemap", Address(*site_) + "/sitemap.xml", start});
  EXPECT_EQ(mapped.status, 0) << mapped.out << mapped.err;
  std::map<std::string, int> after = Counted(site_->RequestedPaths());
  EXPECT_EQ(after["/site/from-sitemap.html"], 1);
  EXPECT_EQ(after["/site/orphan.html"], 0);
}

// Ctrl+C at any moment ends a crawl with 130 and a report marked stopped.
TEST_F(CrawlSiteTest, CtrlCAtAnyMomentEndsTheCrawl) {
  const std::string start = Address(*site_) + "/site/";
  const std::string json = (cli_.io.path() / "stopped.json").string();
  for (const int after_ms : {0, 5, 40, 120, 300, 600}) {
    const pid_t pid = cli_.Start({"--output", "json=" + json, start});
    ASSERT_GT(pid, 0);
    // Once the run has begun (its first log line), then a moment later.
    for (int i = 0; i < 500 && testing::ReadFile(cli_.ErrPath()).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    ::kill(pid, SIGINT);
    const CliResult r = cli_.Finish(pid);
    const auto report = nlohmann::json::parse(testing::ReadFile(json), nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << after_ms;
    // A fast machine may finish before the latest signals: then it is a whole run.
    if (r.status == 1 && after_ms > 5) {
      EXPECT_EQ(report.value("stopped", true), false) << after_ms;
      continue;
    }
    EXPECT_EQ(r.status, 130) << after_ms << " ms: " << r.err;
    EXPECT_EQ(report.value("stopped", false), true) << after_ms;
  }
}

// A kill -9 at a random moment, then --resume: the rows of an unbroken crawl, and no page the
// killed crawl had read is fetched again.
TEST_F(CrawlSiteTest, AKilledCrawlResumesWithoutFetchingWhatItRead) {
  const std::string start = Address(*site_) + "/site/";
  const std::string json = (cli_.io.path() / "resumed.json").string();
  ASSERT_EQ(cli_.Run({"-q", "--no-history", "--output", "json=" + json, start}).status, 1);
  const std::set<Row> unbroken = RowsOf(testing::ReadFile(json));
  const std::string store_file = (cli_.config.path() / ".cache/quimbel/store.db").string();
  std::mt19937 random(20261209);
  // A sanitized crawl is ten times slower: fewer trials keep it inside the test's time limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kTrials = 2;
#else
  constexpr int kTrials = 10;
#endif
  for (int trial = 0; trial < kTrials; ++trial) {
    const pid_t pid = cli_.Start({"-q", start});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + random() % 700));
    ::kill(pid, SIGKILL);
    cli_.Finish(pid);
    // The pages the killed crawl read, as the store keeps them.
    std::set<std::string> read;
    {
      Result<std::unique_ptr<Store>> store = Store::Open(store_file);
      ASSERT_TRUE(store) << store.message();
      for (const std::string& path : site_->RequestedPaths()) {
        if ((*store)->FindCrawlPage(start, Address(*site_) + path)) read.insert(path);
      }
    }
    const std::size_t before = site_->RequestedPaths().size();
    const CliResult resumed = cli_.Run({"-q", "--resume", "--output", "json=" + json, start});
    EXPECT_EQ(resumed.status, 1) << "trial " << trial << ": " << resumed.err;
    EXPECT_EQ(RowsOf(testing::ReadFile(json)), unbroken) << "trial " << trial;
    const std::vector<std::string> paths = site_->RequestedPaths();
    for (std::size_t i = before; i < paths.size(); ++i)
      EXPECT_FALSE(read.contains(paths[i])) << "trial " << trial << ": " << paths[i];
  }
}

// One nginx site, its requests logged; Serve is false when the test is skipped (no nginx).
class CrawlCliTest : public ::testing::Test {
 protected:
  bool Serve(const std::map<std::string, std::string>& files) {
    try {
      nginx_ =
          std::make_unique<testing::NginxServer>(files, testing::NginxServer::Options{{}, true});
    } catch (const std::exception& e) {
      [&] { GTEST_SKIP() << e.what(); }();
      return false;
    }
    site_ = "http://127.0.0.1:" + std::to_string(nginx_->port());
    return true;
  }

  std::unique_ptr<testing::NginxServer> nginx_;
  std::string site_;  // without a "/" at the end
  Cli cli_;
};
class CrawlSourceTest : public CrawlCliTest {};

// A folder of Markdown pages: one row for each broken link of each form, at the line its URL is
// written, none for code; anchors are the headings' ids. A repair that disables the rows leaves
// Markdown that reads each of them as a comment and no link to what was broken.
TEST_F(CrawlCliTest, MarkdownPagesListTheirBrokenLinksAndAreRepairedAsMarkdown) {
  if (!Serve({{"ok.html", "ok"}})) return;
  testing::TempFolder docs;
  const std::string guide =
      docs.Write("guide.md",
                 "# Guide\n"
                 "\n"
                 "See [the intro](intro.md) and [a missing page](gone-inline.md).\n"
                 "![logo](here.png) ![missing](gone.png \"Title\")\n"
                 "\n"
                 "Read [the reference][ref], [again][ref] and [the other][far].\n"
                 "\n"
                 "Autolink <" +
                     site_ + "/auto-gone> and bare " + site_ + "/bare-gone here, " + site_ +
                     "/ok.html too.\n"
                     "\n"
                     "`[code](gone-code.md)` and\n"
                     "\n"
                     "```\n"
                     "[block](gone-block.md) " +
                     site_ +
                     "/block-gone\n"
                     "```\n"
                     "\n"
                     "<div>\n"
                     "<a href=\"gone-html.html\">html block</a>\n"
                     "</div>\n"
                     "\n"
                     "Inline <a href=\"gone-inline-html.html\">inline html</a> text.\n"
                     "\n"
                     "## Repeated\n"
                     "## Repeated\n"
                     "## Über Straße & Co.\n"
                     "\n"
                     "[ok](#repeated-1) [bad](#repeated-2) [umlaut](#über-straße--co)\n"
                     "[into](intro.md#start) [into bad](intro.md#nowhere) [page](page.html#part)\n"
                     "\n"
                     "| a | b |\n"
                     "|---|---|\n"
                     "| [cell](gone-cell.md) | x |\n"
                     "\n"
                     "[ref]: gone-ref.md\n"
                     "[far]:\n"
                     "  " +
                     site_ + "/far-gone \"Far\"\n");
  docs.Write("intro.md", "# Start\n\n[back](guide.md#guide) [bad](guide.md#start)\n");
  docs.Write("page.html", "<h1 id=part>P</h1><a href=\"guide.md#über-straße--co\">g</a>\n");
  docs.Write("here.png", "png");
  using Listed = std::set<std::tuple<std::string, int, std::string, std::string>>;
  const std::string missing = "Local File Not Found", anchor = "Local Anchor Not Found",
                    gone = "HTTP Code 404 Not Found";
  const Listed expected = {{"guide.md", 3, "gone-inline.md", missing},
                           {"guide.md", 4, "gone.png", missing},
                           {"guide.md", 8, site_ + "/auto-gone", gone},
                           {"guide.md", 8, site_ + "/bare-gone", gone},
                           {"guide.md", 17, "gone-html.html", missing},
                           {"guide.md", 20, "gone-inline-html.html", missing},
                           {"guide.md", 26, "#repeated-2", anchor},
                           {"guide.md", 27, "intro.md#nowhere", anchor},
                           {"guide.md", 31, "gone-cell.md", missing},
                           {"guide.md", 33, "gone-ref.md", missing},
                           {"guide.md", 35, site_ + "/far-gone", gone},
                           {"intro.md", 3, "guide.md#start", anchor}};
  const auto listed = [&] {
    const CliResult r =
        cli_.Run({"-q", "--no-history", "--format", "json", "-r", "-x", docs.path().string()});
    EXPECT_EQ(r.status, 1) << r.err;
    Listed rows;
    std::map<std::string, int> uses;
    const auto report = nlohmann::json::parse(r.out);
    for (const auto& row : report["rows"]) {
      const std::string file = row["file"].get<std::string>();
      rows.insert({file.substr(file.rfind('/') + 1), row["line"].get<int>(),
                   row["url"].get<std::string>(), row["reason"].get<std::string>()});
      ++uses[row["url"].get<std::string>()];
    }
    EXPECT_EQ(uses["gone-ref.md"], 1);  // its URL is written once, however many links use it
    return rows;
  };
  EXPECT_EQ(listed(), expected);
  // Every row repaired, not only HTTP codes.
  cli_.config.Write("Marrowfen/Quimbel.conf", "[Repair]\nIgnore=0\n");
  const CliResult repaired = cli_.Run(
      {"-q", "--no-history", "--repair", "disable", "--yes", "-r", "-x", docs.path().string()});
  EXPECT_EQ(repaired.status, 1) << repaired.err;
  const std::string now = testing::ReadFile(guide);
  // A definition whose URL stands below its label is not rewritten piecemeal.
  const std::string far = site_ + "/far-gone";
  EXPECT_NE(repaired.err.find(guide + ": " + far +
                              " is not repaired: its Markdown link is not on one line"),
            std::string::npos)
      << repaired.err;
  for (const auto& [file, line, url, reason] : expected) {
    if (file != "guide.md" || url == far) continue;
    for (const MarkdownLinkSpan& span : MarkdownLinkSpans(now))
      EXPECT_NE(span.url, url) << now;
  }
  EXPECT_TRUE(MarkdownKeepsComment(now, "<!-- QUIMBEL COMMENT [ref]: gone-ref.md-->")) << now;
  EXPECT_TRUE(MarkdownKeepsComment(now, "<!-- QUIMBEL COMMENT [a missing page](gone-inline.md)-->"))
      << now;
  EXPECT_TRUE(std::filesystem::exists(docs.path() / "guide.rep"));
}

// A page served as its file is on disk is repaired there; a generated one is not, and says why.
TEST_F(CrawlSourceTest, RepairsOnlyWhereTheServedLineIsTheFilesLine) {
  const std::map<std::string, std::string> served = {
      {"same.html", "<p>\n<a href=\"gone-a.html\">a</a>\n"},
      {"made.html", "<p>generated at 12:00\n<a href=\"gone-b.html\">b</a>\n"},
      {"index.html",
       "<a href=same.html>s</a> <a href=made.html>m</a> <a href=same.html?v=2>v</a>\n"}};
  if (!Serve(served)) return;
  testing::TempFolder sources;
  const std::string same = sources.Write("same.html", served.at("same.html"));
  // The source of the generated page differs on the link's line.
  const std::string made =
      sources.Write("made.html", "<p>generated at {{time}}\n<a href=\"{{link}}\">b</a>\n");
  sources.Write("index.html", served.at("index.html"));
  const std::string site = site_ + "/";
  const CliResult r =
      cli_.Run({"-q", "--root", sources.path().string(), "--site-url", site, "--repair", "disable",
                "--yes", "--output", "json=" + (cli_.io.path() / "r.json").string(), site});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(testing::ReadFile(same),
            "<p>\n<!-- QUIMBEL COMMENT <a href=\"gone-a.html\">a</a>-->\n");
  EXPECT_EQ(testing::ReadFile(made), "<p>generated at {{time}}\n<a href=\"{{link}}\">b</a>\n");
  // "same.html?v=2" is the same file: it is changed once, through the page reached first.
  for (const std::string& said : {site + "made.html is not repaired: line 2 of " + made +
                                      " is not the line the server sent (the page is generated)",
                                  site + "same.html?v=2 is not repaired: its file " + same +
                                      " is repaired through " + site + "same.html"}) {
    EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
  }
}

// One row for each kind of missing reference, none for what exists, the same on disk and
// crawled; the crawl asks each URL once and reads the site's style sheet for its references.
TEST_F(CrawlCliTest, EveryKindOfReferenceOnDiskAndCrawled) {
  if (!Serve({})) return;
  const std::string host = site_.substr(std::string("http://").size());
  const std::map<std::string, std::string> files = {
      {"page.html",
       "<html><head><link rel=stylesheet href='gone.css'><link rel=stylesheet href=here.css>\n"
       "<style>b { background: url(\"gone-block.png\") } i { x: url(here.png) }</style>\n"
       "<meta http-equiv=\"refresh\" content=\"30; URL='gone-refresh.html'\">\n"
       "<img src=\"here.png\" srcset=\"here.png 1x, gone-srcset.png 2x\" alt=I>\n"
       "<picture><source srcset='gone,source.webp 100w'></picture>\n"
       "<video src=here.png poster=gone-poster.jpg></video>\n"
       "<object data=\"gone-object.svg\"></object>\n"
       "<div style=\"background:url(&quot;gone-style.png&quot;)\"></div>\n"
       "<svg><use xlink:href=\"gone-use.svg#i\"></use></svg>\n"
       "<a href=\"#nowhere\">frag</a>\n"
       "<a href=\"//" +
           host +
           "/gone-relative.html\">pr</a>\n"
           "<link rel=preconnect href=\"//" +
           host + "/gone-but-only-a-server\">\n"},
      {"here.css",
       "@import 'gone-import.css';\n\np { background: url( gone\\2d deep.png ) }\n"
       "q { background: url(here.png) }\n"},
      {"here.png", "png"}};
  nginx_->AddFiles(files);
  testing::TempFolder disk;
  for (const auto& [name, text] : files)
    disk.Write(name, text);
  // (file, line, kind, url). On disk "//host/x" takes the site URL's scheme: the site's own file.
  using Listed = std::set<std::tuple<std::string, int, std::string, std::string>>;
  const Listed expected = {{"page.html", 1, "resource", "gone.css"},
                           {"page.html", 2, "css", "gone-block.png"},
                           {"page.html", 3, "refresh", "gone-refresh.html"},
                           {"page.html", 4, "srcset", "gone-srcset.png"},
                           {"page.html", 5, "srcset", "gone,source.webp"},
                           {"page.html", 6, "resource", "gone-poster.jpg"},
                           {"page.html", 7, "resource", "gone-object.svg"},
                           {"page.html", 8, "css", "gone-style.png"},
                           {"page.html", 9, "svg", "gone-use.svg#i"},
                           {"page.html", 10, "anchor", "#nowhere"},
                           {"page.html", 11, "anchor", "//" + host + "/gone-relative.html"},
                           {"here.css", 1, "css", "gone-import.css"},
                           {"here.css", 3, "css", "gone-deep.png"}};
  const std::string site = site_ + "/";
  for (const auto& args :
       {std::vector<std::string>{"-q", "--site-url", site, "--format", "json",
                                 (disk.path() / "page.html").string()},
        std::vector<std::string>{"-q", "--format", "json", site + "page.html"}}) {
    const CliResult r = cli_.Run(args);
    EXPECT_EQ(r.status, 1) << r.err;
    Listed rows;
    const auto report = nlohmann::json::parse(r.out);
    for (const auto& row : report["rows"]) {
      const std::string file = row["file"].get<std::string>();
      rows.insert({file.substr(file.rfind('/') + 1), row["line"].get<int>(),
                   row["kind"].get<std::string>(), row["url"].get<std::string>()});
    }
    EXPECT_EQ(rows, expected) << args.back();
  }
  const std::map<std::string, int> asked = Counted(nginx_->RequestedPaths());
  for (const auto& [path, count] : asked)
    EXPECT_EQ(count, 1) << path;
  EXPECT_EQ(asked.count("/gone-but-only-a-server"), 0u);
  EXPECT_EQ(asked.count("/gone-deep.png"), 1u);
}

// --check-fragments checks another site's page#place against its ids and names, reading it once.
TEST_F(CrawlCliTest, AnchorsOnOtherSitesPages) {
  if (!Serve({{"target.html", "<h2 id=there>T</h2><a name=named></a><p id=\"caf&eacute;\">"},
              {"image.png", "png"}}))
    return;
  const std::string target = site_ + "/target.html";
  testing::TempFolder disk;
  std::string text;
  for (const char* place : {"#there", "#missing", "", "#named", "#caf%C3%A9", "#top"})
    text += "<a href=\"" + target + place + "\">x</a>\n";
  const std::string page =
      disk.Write("page.html", text + "<img src=\"" + site_ + "/image.png#x\">");
  const CliResult plain = cli_.Run({"-q", "--format", "json", page});
  EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
  const CliResult checked = cli_.Run({"-q", "--check-fragments", "--format", "json", page});
  EXPECT_EQ(checked.status, 1) << checked.err;
  const auto report = nlohmann::json::parse(checked.out);
  ASSERT_EQ(report["rows"].size(), 1u) << checked.out;
  EXPECT_EQ(report["rows"][0]["line"], 2);
  EXPECT_EQ(report["rows"][0]["reason"], "Error: Anchor Not Found");
  std::map<std::string, int> asked = Counted(nginx_->RequestedPaths());
  EXPECT_EQ(asked["/target.html"], 2);  // once a run
  EXPECT_EQ(asked["/image.png"], 2);
}

// robots.txt keeps links and moves from its paths; --ignore-robots asks for them all.
TEST_F(CrawlCliTest, RobotsTxtGovernsEveryRequest) {
  if (!Serve({{"robots.txt", "User-agent: *\nDisallow: /p/\n"},
              {"index.html", "<a href=\"p/a.html\">a</a>\n<a href=\"p\">p</a>\n"},
              {"p/a.html", "a"},
              {"p/index.html", "p"}}))
    return;
  CliResult r = cli_.Run({"--format", "json", site_ + "/"});
  std::vector<std::string> paths = nginx_->RequestedPaths();
  EXPECT_EQ(paths, (std::vector<std::string>{"/robots.txt", "/", "/p"}));
  EXPECT_NE(r.err.find("Links not requested, as robots.txt asks: 1"), std::string::npos) << r.err;
  const auto report = nlohmann::json::parse(r.out);
  EXPECT_EQ(report["files"][0]["not_requested"],
            nlohmann::json::parse(R"([{"line": 1, "url": "p/a.html",
                                       "reason": "Not requested, as robots.txt asks"}])"));
  r = cli_.Run({"-q", "--ignore-robots", site_ + "/"});
  paths = nginx_->RequestedPaths();
  for (const char* asked : {"/p/a.html", "/p/"})
    EXPECT_EQ(std::count(paths.begin(), paths.end(), asked), 1) << asked;
}

// What the command line refuses, and a start address that gives no page: the run says why.
TEST_F(CrawlCliTest, AddressesThatCannotBeCrawled) {
  if (!Serve({{"plain.txt", "text"}})) return;
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"http://127 0 0 1/"}, "quimbel: cannot read the address http://127 0 0 1/"},
      {{"--purge", site_ + "/"}, "quimbel: --purge changes files, not a live site"},
      {{"--start-url", "ftp://127.0.0.1/"}, "a start address is an http or https URL"},
      {{"--scope", "everything", site_ + "/"}, "the scope is path or host"},
      {{site_ + "/nothere/"},
       "Error: Cannot read the web page:\n\n" + site_ + "/nothere/\n\nHTTP/1.1 404 Not Found"},
      {{site_ + "/plain.txt"}, "HTTP/1.1 200 OK, no HTML"},
  };
  for (const auto& [args, said] : cases) {
    const CliResult r = cli_.Run(args);
    EXPECT_EQ(r.status, 2) << said;
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("URLs tested: 1"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Unknown error"), std::string::npos) << r.err;
  }
  // A password in a start address is never shown, in the log or any report.
  const std::string with_password =
      "http://me:secret@127.0.0.1:" + std::to_string(nginx_->port()) + "/plain.txt";
  for (const char* format : {"json", "text", "junit", "github", "markdown", "csv"}) {
    const CliResult r = cli_.Run({"--format", format, with_password});
    EXPECT_EQ((r.out + r.err).find("secret"), std::string::npos) << format << r.out << r.err;
    if (std::string_view(format) == "json") {
      EXPECT_NE(r.out.find("\"path\": \"http://me:***@127.0.0.1:"), std::string::npos) << r.out;
    }
  }
}

}  // namespace
}  // namespace quimbel
